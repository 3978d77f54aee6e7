// encrypt_it.h
//
// The keyed byte scrambler that hides the distributor options file's names and values. Each
// output byte is the input byte XOR the high byte of a 16-bit running key; the key then moves on
// with the scrambled byte, so both directions walk the same key sequence and every output byte
// depends only on the bytes before it and the start key. It hides text from casual reading; it
// is no protection against anyone who wants to read it.
//
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace EncryptIt {

// Scrambles the bytes of `S` (any value, NUL included) from start key `Key`; same length.
std::string Encrypt(std::string_view S, uint16_t Key);
// The inverse: Decrypt(Encrypt(S, K), K) == S for every S and K.
std::string Decrypt(std::string_view S, uint16_t Key);

}  // namespace EncryptIt
