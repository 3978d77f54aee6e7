// Tests of the code page conversions and of the OEM code page taken from the locale.
#include "platform/os/code_page.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

// Each case must convert exactly in both directions, so the bytes given are also what
// Utf8ToCodePage has to produce from the UTF-8 text. The empty case checks that empty input gives
// empty output both ways.
TEST(CodePage, RoundTrips) {
  struct Case {
    int code_page;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {936, "\xD6\xD0\xCE\xC4\xC9\xE8\xD6\xC3", "中文设置"},
      {950, "\xA4\xA4\xA4\xE5", "中文"},
      {1250, "\xA3\xF3\x64\x9F", "Łódź"},
      {1252, "caf\xE9 \x80", "café €"},
      {20127, "plain ASCII", "plain ASCII"},
      {936, "mixed \xD6\xD0 text", "mixed 中 text"},
      {936, "", ""},
  };
  for (const Case& c : cases) {
    // Several cases share page 936, so the traced code page tells which conversion failed.
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.code_page), c.utf8);
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.code_page), c.bytes);
  }
}

// Bad input never produces an error. Bytes that do not convert become the replacement character
// going to UTF-8, and characters that do not convert become "?" coming back. to_utf8 picks the
// direction for each case.
TEST(CodePage, WhatDoesNotConvertIsReplaced) {
  struct Case {
    const char* what;
    int code_page;
    std::string in;
    std::string expected;
    bool to_utf8;
  };
  // Unknown code page 12345 still converts: ASCII passes through and only the other characters are
  // replaced.
  const Case cases[] = {
      {"high byte in ASCII", 20127, "a\xE9z", "a\xEF\xBF\xBDz", true},
      {"cut GBK pair at the end", 936, "ab\xD6", "ab\xEF\xBF\xBD", true},
      {"Chinese into CP1252", 1252, "x中y", "x?y", false},
      {"Chinese into ASCII", 20127, "中文", "??", false},
      {"broken UTF-8", 936, "a\xC3(b", "a?(b", false},
      {"unknown code page", 12345, "a\xE9", "a\xEF\xBF\xBD", true},
      {"unknown code page back", 12345, "aé", "a?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.to_utf8 ? CodePageToUtf8(c.in, c.code_page) : Utf8ToCodePage(c.in, c.code_page),
              c.expected);
  }
}

// Locales without an encoding suffix, with an "@" modifier, "C", "POSIX", empty and unknown names
// must all give a code page too.
TEST(CodePage, OemCodePageForLocale) {
  struct Case {
    const char* locale;
    int expected;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", 936}, {"zh_SG", 936},       {"zh_TW.UTF-8", 950},
      {"zh_HK.Big5", 950},  {"ja_JP.UTF-8", 932}, {"ko_KR", 949},
      {"fr_CA.UTF-8", 863}, {"fr_FR.UTF-8", 850}, {"pl_PL.UTF-8", 852},
      {"ru_RU", 866},       {"en_US.UTF-8", 437}, {"en_GB.UTF-8", 850},
      {"C", 437},           {"POSIX", 437},       {"", 437},
      {"de_DE@euro", 850},  {"xx_YY", 437},       {"pt_BR", 850},
      {"pt_PT.UTF-8", 860},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(OemCodePageForLocale(c.locale), c.expected);
  }
  // The real OEM code page depends on the machine's locale, so after restoring it the test checks
  // only that it is positive.
  SetOemCodePageForTesting(936);
  EXPECT_EQ(OemCodePage(), 936);
  SetOemCodePageForTesting(0);
  EXPECT_GT(OemCodePage(), 0);
}

}  // namespace
}  // namespace platform::os
