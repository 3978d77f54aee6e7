/*
 * Scrambles and unscrambles bytes with a 16-bit running key. Each step XORs the key's high byte
 * into a byte, and NextKey moves the key on from the scrambled byte.
 */
#include "foundation/encrypt_it.h"

namespace EncryptIt {

namespace {

constexpr uint16_t kC1 = 15013;
constexpr uint16_t kC2 = 57201;

uint16_t NextKey(uint16_t key, unsigned char scrambled) {
  // The sum is taken times kC1 plus kC2 in int and cut to 16 bits: key 0 after 0x61 becomes
  // 1,513,462 mod 65536 = 0x17F6.
  return static_cast<uint16_t>((scrambled + key) * kC1 + kC2);
}

}  // namespace

std::string Encrypt(std::string_view S, uint16_t Key) {
  std::string out(S.size(), '\0');
  for (size_t i = 0; i < S.size(); ++i) {
    const auto c = static_cast<unsigned char>(static_cast<unsigned char>(S[i]) ^ (Key >> 8));
    out[i] = static_cast<char>(c);
    // Encrypt feeds the output byte and Decrypt feeds its input byte, which are the same scrambled
    // byte, so both walk the same keys.
    Key = NextKey(Key, c);
  }
  return out;
}

std::string Decrypt(std::string_view S, uint16_t Key) {
  std::string out(S.size(), '\0');
  for (size_t i = 0; i < S.size(); ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    out[i] = static_cast<char>(c ^ (Key >> 8));
    Key = NextKey(Key, c);
  }
  return out;
}

}  // namespace EncryptIt
