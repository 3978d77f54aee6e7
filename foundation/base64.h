// base64.h
//
// Byte strings as printable text: two upper-case hex digits per byte (the form in which the
// distributor options file stores scrambled bytes) and back, and Base64 (RFC 4648 alphabet) in
// lines of 76 characters joined by CR LF, as the HTTP helpers use it for Basic authorization.
//
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/convert.h"

namespace Base64 {

// Two upper-case hex digits per byte of `S`, in order; "" for "".
std::string StrToHex(std::string_view S);
// The inverse. An odd-length `S` gives "". Each pair (digits in either case) becomes one byte;
// a pair that is not hexadecimal raises EConvertError.
std::string HexToStr(std::string_view S);
// The Base64 text of `S`: every 57 input bytes make one line of 76 characters, lines joined by
// CR LF with none after the last; "" for "".
std::string EncodeBase64(std::string_view S);

// Steps of EncodeBase64.
// Characters EncodeBase64 produces for `n` input bytes, line breaks included.
size_t EncodedSize(size_t n);
// Encodes `size` bytes (a multiple of 3) at `in` to 4/3 as many characters at `out`.
void EncodeBuffer(const unsigned char* in, size_t size, char* out);
// Encodes full 57-byte groups as CR LF separated lines; returns the characters written.
size_t EncodeLines(const unsigned char* in, size_t groups, char* out);
// Encodes the last 1 or 2 bytes with "=" fill; writes 4 characters.
void EncodeTail(const unsigned char* in, size_t size, char* out);

}  // namespace Base64
