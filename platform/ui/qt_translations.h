// qt_translations.h
//
// Qt's own texts in the programs' language: the standard buttons of message boxes ("OK",
// "Cancel", "Yes"), the file dialog's labels and buttons ("Look in:", "Open"), the context
// menus of edits. Qt ships them as translation files per locale (Debian's qt6-translations-l10n);
// the programs load the one of their chosen language at start-up and again on each change, so a
// screen never mixes Qt's English into another language. The language's locale goes with them,
// for what Qt writes out itself in the file dialogs: sizes, dates and the types of files.
//
// Main thread only.
#pragma once

#include <QLocale>
#include <QString>
#include <string>
#include <string_view>

namespace platform::ui {

// Qt's locale name for a language code of the programs: "cn" zh_CN, "b5" zh_TW, "pl" pl; ""
// for English and for a code Qt has no translation of here.
std::string QtLocaleForLanguage(std::string_view code);

// Puts Qt's translation for the language `code` in place of the one loaded before (English
// needs none), and makes the language's locale the programs' locale. False when no translation
// file for it was found: Qt's English texts stay.
bool UseQtTranslations(std::string_view code);

// The locale of a language code of the programs: "cn" zh_CN, "b5" zh_TW, "pl" pl_PL, any other
// en_US.
QLocale LocaleForLanguage(std::string_view code);

// The locale of the language UseQtTranslations put in place last (en_US before any).
QLocale ProgramLocale();

// The type a file dialog gives a folder, in the programs' language: Qt's translation files
// have no text for it.
QString FolderTypeText();

// A file's size as a file dialog lists it, in the programs' language. Under 1 KiB the number
// of bytes with the language's word in the form its number takes ("1 byte", "3 bytes",
// "5 bajtów", "3 位元組"), which Qt's locale data gets wrong for some languages (zh_TW and
// Polish give one form for every number); from 1 KiB on, Qt's own ("2.93 KiB").
QString FileSizeText(qint64 bytes);

}  // namespace platform::ui
