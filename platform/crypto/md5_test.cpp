// MD5 against the RFC 1321 test suite, whole and fed in pieces.
#include "platform/crypto/md5.h"

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

struct Vector {
  const char* input;
  const char* digest;
};
// Input strings and their expected digests as lower-case hex.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Vectors) {
  for (const Vector& v : kRfc1321) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(Md5Hex(Md5(v.input)), v.digest);
  }
}

TEST(Md5, PiecesGiveTheSameDigestAndFinalStartsOver) {
  Md5Context context;
  // One context serves every vector, which works only because Final starts over.
  for (const Vector& v : kRfc1321) {
    SCOPED_TRACE(v.input);
    std::string_view text(v.input);
    for (size_t i = 0; i < text.size(); i += 7) {
      // Feeds 7-byte pieces, so the 26 letters go in as 7, 7, 7 and 5, and the longer inputs have
      // pieces that cross MD5's 64-byte blocks.
      context.Update(text.data() + i, std::min<size_t>(7, text.size() - i));
    }
    EXPECT_EQ(Md5Hex(context.Final()), v.digest);
  }
  // The bytes include NULs, and the explicit length makes both overloads hash all three bytes.
  const char bytes[] = {'\0', '\xff', '\0'};
  EXPECT_EQ(Md5(bytes, 3), Md5(std::string_view(bytes, 3)));
}

}  // namespace
}  // namespace platform::crypto
