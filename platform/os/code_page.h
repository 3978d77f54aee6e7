// code_page.h
//
// Windows code pages of the desktop programs' 8-bit texts: 936 (simplified Chinese, GBK), 950
// (traditional Chinese, Big5), 1250 (central European), 1252 (western) and 20127 (ASCII),
// converted to and from UTF-8 through iconv. Bytes that do not convert become U+FFFD going to
// UTF-8 and "?" coming back, never an error.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

std::string CodePageToUtf8(std::string_view bytes, int code_page);
std::string Utf8ToCodePage(std::string_view utf8, int code_page);

// The OEM code page that Windows would report for the user's locale (LC_ALL, LC_CTYPE, LANG):
// zh_CN/zh_SG 936, zh_TW/zh_HK 950, ja 932, ko 949, pl/cs/hu/... 852, fr_CA 863, en and most
// others 437.
int OemCodePage();
// Derives it from a locale name such as "zh_CN.UTF-8"; OemCodePage() calls this.
int OemCodePageForLocale(std::string_view locale);
// Overrides OemCodePage() (0 restores the real one).
void SetOemCodePageForTesting(int code_page);

// The code page of the programs' own 8-bit texts: what the current language file is written in
// and what forms hold (1252 until a language sets another). Process-wide.
int TextCodePage();
void SetTextCodePage(int code_page);
// The code page of a language code: 936 "cn", 950 "b5", 1250 "pl", 932 "jp", 20127 (ASCII)
// "en", 1252 for any other code.
int CodePageForLanguage(std::string_view code);

}  // namespace platform::os
