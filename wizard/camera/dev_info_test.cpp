// The device record's MAC helpers and series codes.
#include "wizard/camera/dev_info.h"

#include <gtest/gtest.h>

TEST(DevInfo, MacTexts) {
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(MacBytesToText(mac), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(NormalizeMac("00:1A:2B:3C:4D:5E"), "001A2B3C4D5E");
  // The blank becomes "0" after the separators go, so "2b 3c" turns into "2B03C" and the result
  // has 11 characters, not 12.
  EXPECT_EQ(NormalizeMac("00-1a-2b 3c:4d"), "001A2B03C4D");
  EXPECT_EQ(NormalizeMac(""), "");
}

TEST(DevInfo, MacTextToBytes) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
    uint8_t bytes[6];
  };
  const Case cases[] = {
      {"whole MAC", "001A2B3C4D5E", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"longer text stops at six bytes", "001A2B3C4D5EFF", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"short text leaves the rest", "0A0B", true, {0x0A, 0x0B, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"bad pair keeps what was written", "0A0BZZ0C", false, {0x0A, 0x0B, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"lower case", "aabbccddeeff", true, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 0xEE marks every byte the call never wrote, so the short and bad-pair cases show exactly
    // where writing stopped.
    uint8_t bytes[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // A last index of 5 caps the writes at six bytes, which is why the 14-character text stops
    // after 0x5E.
    EXPECT_EQ(MacTextToBytes(c.text, bytes, 5), c.ok);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << i;
  }
}

TEST(DevInfo, SeriesCodesShareByGroup) {
  EXPECT_EQ(KindToSeries(0), KindToSeries(5));
  EXPECT_EQ(KindToSeries(4), KindToSeries(8));
  EXPECT_NE(KindToSeries(9), KindToSeries(2));
  // Kind 999 has its own series code, unlike other kinds outside the list.
  EXPECT_FALSE(KindToSeries(999).empty());
  EXPECT_EQ(KindToSeries(-1), "");
  EXPECT_EQ(KindToSeries(10), "");
}

TEST(DevInfo, CopiesOwnTheirRawReply) {
  TDevInfo a;
  a.RawReply.assign(520, 7);
  // The copy must get its own vector, so changing b leaves a's first byte at 7.
  TDevInfo b = a;
  b.RawReply[0] = 1;
  EXPECT_EQ(a.RawReply[0], 7);
}
