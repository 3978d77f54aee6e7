// The scrambler against known answers and its round-trip and prefix properties.
#include "foundation/encrypt_it.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base64.h"

namespace {

TEST(EncryptIt, KnownAnswers) {
  struct Case {
    std::string plain;
    uint16_t key;
    const char* hex;  // Base64::StrToHex of the scrambled bytes
  };
  // With key 0, "a" passes as 0x61; the key becomes 0x17F6, so "b" (0x62) XOR 0x17 gives 0x75.
  const Case cases[] = {
      {"", 50814, ""},
      {"Setting", 50814, "9519A26D459789"},  // the options file's section name
      {"website", 50814, "B1835344243A6C"},
      {"abc", 0, "6175B9"},  // key 0: the first byte passes unchanged
      {std::string("\0\xff", 2), 65535, "FFF0"},
      {"http://example.com/", 50814, "AE42B674BDC26E5520FECF5A2F6DCA380CC2EE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string scrambled = EncryptIt::Encrypt(c.plain, c.key);
    EXPECT_EQ(Base64::StrToHex(scrambled), c.hex);
    EXPECT_EQ(EncryptIt::Decrypt(scrambled, c.key), c.plain);
  }
}

TEST(EncryptIt, RoundTripsEveryByteAndKey) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The keys take in zero, both byte edges of the high byte, and the largest value.
  for (const uint16_t key : {0, 1, 255, 256, 50814, 65535}) {
    SCOPED_TRACE(key);
    const std::string scrambled = EncryptIt::Encrypt(all, key);
    ASSERT_EQ(scrambled.size(), all.size());
    // At least one byte must change, even with key 0.
    EXPECT_NE(scrambled, all);
    EXPECT_EQ(EncryptIt::Decrypt(scrambled, key), all);
    // A second call gives the same bytes, so no key state is carried between calls.
    EXPECT_EQ(EncryptIt::Encrypt(all, key), scrambled) << "each call starts from its key";
  }
}

TEST(EncryptIt, OutputByteDependsOnlyOnWhatCameBefore) {
  const std::string a = EncryptIt::Encrypt("http://a.example/x", 50814);
  const std::string b = EncryptIt::Encrypt("http://b.example/x", 50814);
  EXPECT_EQ(a.substr(0, 7), b.substr(0, 7));
  EXPECT_NE(a[7], b[7]);
  // After the differing byte, the keys differ too, so the rest of the output differs even though
  // the plain text matches.
  EXPECT_NE(a.substr(8), b.substr(8)) << "the key walk diverges after the first difference";
}

}  // namespace
