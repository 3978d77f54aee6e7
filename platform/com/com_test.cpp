// GUID text, UTF-16 strings, variants.
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace platform::com {
namespace {

// Printing gives upper case with braces, and parsing accepts lower case. The refusals are, in
// order: no braces, one hex digit short, an underscore for a dash, a non-hex digit, empty text and
// empty braces.
TEST(Guid, TextRoundTripAndRefusals) {
  const GUID g{0x91D47772, 0xCF16, 0x44B1, {0x95, 0xC0, 0xAE, 0x6C, 0x91, 0x28, 0x46, 0x40}};
  EXPECT_EQ(GuidToString(g), "{91D47772-CF16-44B1-95C0-AE6C91284640}");
  EXPECT_EQ(GuidFromString("{91d47772-cf16-44b1-95c0-ae6c91284640}"), std::optional<GUID>(g));
  for (const char* bad :
       {"91D47772-CF16-44B1-95C0-AE6C91284640", "{91D47772-CF16-44B1-95C0-AE6C9128464}",
        "{91D47772_CF16-44B1-95C0-AE6C91284640}", "{91D47772-CF16-44B1-95C0-AE6C9128464G}", "",
        "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GuidFromString(bad));
  }
}

TEST(Hresult, SystemErrorsKeepTheirLow16Bits) {
  EXPECT_EQ(HRESULT_FROM_WIN32(5), ZV_HR(0x80070005));
  // 0x12345 does not fit in 16 bits, so only 0x2345 survives, giving 0x80072345.
  EXPECT_EQ(HRESULT_FROM_WIN32(0x12345), ZV_HR(0x80072345));
  // Zero and negative values pass through unchanged, so 0 stays S_OK.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(SELFREG_E_CLASS));
  // S_FALSE is 1, which is not negative, so it counts as success even though it is not S_OK.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Utf, ChineseAndSurrogatesBothWays) {
  // The last character lies outside the 16-bit range and needs a surrogate pair in UTF-16.
  const std::string text = "常规 Zelvio 𠀀";
  std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"常规 Zelvio 𠀀");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // Broken input never throws or reads past its end.
  EXPECT_EQ(Utf8ToUtf16("a\xE5\xB8"), u"a\uFFFD\uFFFD");
  // Each byte of an overlong encoding is refused on its own, so each byte gives one replacement
  // character.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong "/"
  // A lone high surrogate turns into U+FFFD, whose UTF-8 is EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Bstr, LengthPrefixAndMallocOwnership) {
  // The length of 4 counts the embedded zero, so the prefix holds 4 units times 2 bytes, which is
  // 8.
  BSTR b = SysAllocStringLen(u"摄像\0机", 4);  // may hold a zero inside
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(b)[-1], 8u);  // byte length before the text
  EXPECT_EQ(b[4], 0);
  // The other side may free it with free(): the block starts 4 bytes before the text.
  free(reinterpret_cast<uint32_t*>(b) - 1);
  // A null BSTR reads as empty, and freeing it does nothing.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(Bstr().view(), u"");
}

TEST(ChangeType, Table) {
  struct Case {
    const char* what;
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    int32_t as_int;
    std::u16string as_text;
  };
  VARIANT i2;
  VariantInit(&i2);
  i2.vt = VT_I2;
  i2.u.iVal = -300;
  // BOOL true gives -1 because VARIANT_TRUE is -1, and any non-zero I4 gives VARIANT_TRUE.
  // 2147483648 is one past INT32_MAX, so it overflows.
  Case cases[] = {
      {"I2 to I4", i2, VT_I4, S_OK, -300, u""},
      {"BOOL true to I4", MakeBool(true), VT_I4, S_OK, -1, u""},
      {"text to I4", MakeBstr(u"-2147483648"), VT_I4, S_OK, INT32_MIN, u""},
      {"text past I4", MakeBstr(u"2147483648"), VT_I4, DISP_E_OVERFLOW, 0, u""},
      {"blank text", MakeBstr(u"  "), VT_I4, DISP_E_TYPEMISMATCH, 0, u""},
      {"I4 to text", MakeI4(-12), VT_BSTR, S_OK, 0, u"-12"},
      {"BOOL to text", MakeBool(false), VT_BSTR, S_OK, 0, u"0"},
      {"I4 to BOOL", MakeI4(5), VT_BOOL, S_OK, VARIANT_TRUE, u""},
      {"to an unknown kind", MakeI4(1), VT_UNKNOWN, DISP_E_BADVARTYPE, 0, u""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT out;
    EXPECT_EQ(ChangeType(c.in, c.to, &out), c.hr);
    if (c.hr == S_OK && c.to == VT_I4) {
      EXPECT_EQ(out.u.lVal, c.as_int);
    }
    if (c.hr == S_OK && c.to == VT_BOOL) {
      EXPECT_EQ(out.u.boolVal, c.as_int);
    }
    if (c.hr == S_OK && c.to == VT_BSTR) {
      EXPECT_EQ(std::u16string_view(out.u.bstrVal, SysStringLen(out.u.bstrVal)), c.as_text);
    }
    VariantClear(&out);
    // Clearing the input frees the BSTR that each MakeBstr case allocated.
    VariantClear(&c.in);
  }
}

}  // namespace
}  // namespace platform::com
