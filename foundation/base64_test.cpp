// Hex text and Base64 against the vectors the file format and HTTP headers depend on.
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes at both ends of the range and NUL, with the high nibble written first.
TEST(Base64, StrToHexIsTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(Base64::StrToHex(""), "");
  EXPECT_EQ(Base64::StrToHex("a"), "61");
  EXPECT_EQ(Base64::StrToHex(std::string(1, '\0')), "00");
  EXPECT_EQ(Base64::StrToHex("\xff"), "FF");
  EXPECT_EQ(Base64::StrToHex(std::string("\x0a\x00\xab", 3)), "0A00AB");
}

TEST(Base64, HexToStr) {
  struct Case {
    const char* hex;
    std::string bytes;
  };
  // Odd lengths, even a single digit, give "" and raise nothing; lower- and upper-case digits read
  // the same.
  const Case cases[] = {
      {"", ""},       {"4a", "\x4a"},
      {"4A", "\x4a"}, {"4A4", ""},  // odd length
      {"0", ""},      {"00FF7f", std::string("\0\xff\x7f", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Base64::HexToStr(c.hex), c.bytes);
  }
}

TEST(Base64, HexToStrRaisesOnNonHexPair) {
  // Each of these is one pair that the digit check rejects, including a sign, a blank and an
  // embedded NUL.
  const std::string bad_pairs[] = {"4G", "0x", " 1", "+1", "-1", std::string("4\0", 2)};
  for (const std::string& bad : bad_pairs) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Base64::HexToStr(bad), EConvertError);
  }
  // A good first pair does not save the call: the second one raises.
  EXPECT_THROW(Base64::HexToStr("AAZZ"), EConvertError) << "the second pair is bad";
}

TEST(Base64, HexRoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All 256 byte values survive hex and back.
  EXPECT_EQ(Base64::HexToStr(Base64::StrToHex(all)), all);
}

TEST(Base64, EncodeShortInputs) {
  struct Case {
    std::string in;
    const char* out;
  };
  // "a" shows the two-"=" tail, "ab" the one-"=" tail, and "\xfb\xff" reaches the last two
  // alphabet characters "+" and "/".
  const Case cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"user:", "dXNlcjo="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Base64::EncodeBase64(c.in), c.out);
    // EncodedSize must give the exact length, not just an upper bound.
    EXPECT_EQ(Base64::EncodedSize(c.in.size()), std::string(c.out).size());
  }
}

// Line breaks fall after every 57 input bytes, never after the last line.
TEST(Base64, LineBreaks) {
  struct Case {
    size_t n;
    std::vector<size_t> line_lengths;
  };
  // 56 bytes still round up to 19 triples, 76 characters; 113 = 57 + 56 gives two full lines; 115
  // = 2 × 57 + 1 starts a third line of 4.
  const Case cases[] = {
      {56, {76}}, {57, {76}}, {58, {76, 4}}, {113, {76, 76}}, {114, {76, 76}}, {115, {76, 76, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::string text = Base64::EncodeBase64(std::string(c.n, 'x'));
    EXPECT_EQ(text.size(), Base64::EncodedSize(c.n));
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2) {
      lengths.push_back(pos - start);
    }
    lengths.push_back(text.size() - start);
    EXPECT_EQ(lengths, c.line_lengths);
    // The first "\n" must be the one right after the first "\r", so no bare LF appears before it.
    EXPECT_EQ(text.find('\n'),
              text.find("\r\n") == std::string::npos ? std::string::npos : text.find("\r\n") + 1);
  }
  // 58 bytes: the 58th byte alone makes the second line.
  EXPECT_EQ(Base64::EncodeBase64(std::string(57, '\0') + "a").substr(76), "\r\nYQ==");
}

}  // namespace
