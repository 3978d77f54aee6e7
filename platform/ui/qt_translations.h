// qt_translations.h
//
// Qt's own texts in the programs' language: the standard buttons of message boxes ("OK",
// "Cancel", "Yes"), the file dialog's labels and buttons ("Look in:", "Open"), the context
// menus of edits. Qt ships them as translation files per locale (Debian's qt6-translations-l10n);
// the programs load the one of their chosen language at start-up and again on each change, so a
// screen never mixes Qt's English into another language.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// Qt's locale name for a language code of the programs: "cn" zh_CN, "b5" zh_TW, "pl" pl; ""
// for English and for a code Qt has no translation of here.
std::string QtLocaleForLanguage(std::string_view code);

// Puts Qt's translation for the language `code` in place of the one loaded before (English
// needs none). False when no translation file for it was found: Qt's English texts stay.
bool UseQtTranslations(std::string_view code);

}  // namespace platform::ui
