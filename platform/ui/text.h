// text.h
//
// The one place where the desktop programs' 8-bit texts meet Qt's Unicode. Forms and controls
// keep texts as bytes in the current language's Windows code page; they are converted only when
// handed to a Qt widget and when read back from one (what the user typed).
//
// The code page is process-wide and changes with the language (platform/os/code_page.h keeps
// it, so units without forms read it too); reading it is thread-safe.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/os/code_page.h"

namespace platform::ui {

// The code page of the texts held by forms and controls, and that of a language code.
using platform::os::CodePageForLanguage;
using platform::os::SetTextCodePage;
using platform::os::TextCodePage;

// The code page of a font character set: 134 GB2312 -> 936, 136 Big5 -> 950, 128 Shift-JIS ->
// 932, 238 East Europe -> 1250; anything else the current TextCodePage().
int CodePageForCharset(int charset);

QString ToQt(std::string_view bytes);                 // in TextCodePage()
QString ToQt(std::string_view bytes, int code_page);  // in a given code page
std::string FromQt(const QString& text);              // to TextCodePage()

}  // namespace platform::ui
