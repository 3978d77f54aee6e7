/*
 * Turns bytes into hex text and back, and into Base64 text split into CR LF separated lines.
 * EncodeBase64 sizes its result with EncodedSize and writes whole 57-byte groups through
 * EncodeLines. It then writes the remaining bytes: their full triples through EncodeBuffer, and a
 * last one or two bytes through EncodeTail. Finally it trims the string to what was written. The
 * step functions write through raw pointers into room their caller has already made and never
 * check it.
 */
#include "foundation/base64.h"

#include "platform/os/ascii.h"

namespace Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kFill = '=';
// 57 bytes are 19 triples and 19 × 4 = 76 characters, so a full group fills exactly one line and
// needs no "=" fill.
constexpr size_t kGroupBytes = 57;  // one line of 76 characters

}  // namespace

std::string StrToHex(std::string_view S) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(S.size() * 2);
  for (const char ch : S) {
    const auto b = static_cast<unsigned char>(ch);
    // The high nibble comes first: byte 0xAB gives "A" then "B".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string HexToStr(std::string_view S) {
  // An odd length gives an empty string, not an error, before any character is checked.
  if (S.size() % 2 != 0) return {};
  std::string out;
  out.reserve(S.size() / 2);
  for (size_t i = 0; i < S.size(); i += 2) {
    // A negative digit value marks a character that is not hexadecimal.
    const int high = platform::os::HexDigitValue(S[i]);
    const int low = platform::os::HexDigitValue(S[i + 1]);
    if (high < 0 || low < 0) {
      // The message quotes the pair after "$", e.g. "'$4G' is not a valid integer value".
      throw EConvertError("'$" + std::string(S.substr(i, 2)) + "' is not a valid integer value");
    }
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

size_t EncodedSize(size_t n) {
  if (n == 0) return 0;
  // Four characters per started triple, plus CR LF before every line after the first: n = 58 gives
  // 20 × 4 + 2 × 1 = 82, that is 76, CR LF, 4.
  return (n + 2) / 3 * 4 + 2 * ((n - 1) / kGroupBytes);
}

void EncodeBuffer(const unsigned char* in, size_t size, char* out) {
  // The one or two bytes past the last full triple are left unwritten here; EncodeTail writes
  // them.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
}

size_t EncodeLines(const unsigned char* in, size_t groups, char* out) {
  char* const start = out;
  for (size_t g = 0; g < groups; ++g) {
    if (g > 0) {
      *out++ = '\r';
      *out++ = '\n';
    }
    EncodeBuffer(in + g * kGroupBytes, kGroupBytes, out);
    // EncodeBuffer does not move the caller's pointer, so its 76 characters are stepped over here.
    out += kGroupBytes / 3 * 4;
  }
  return static_cast<size_t>(out - start);
}

void EncodeTail(const unsigned char* in, size_t size, char* out) {
  // A missing second byte counts as zero: "a" (0x61) gives v = 0x610000, sextets 24 and 16, so
  // "YQ" then "==".
  const unsigned v = (in[0] << 16) | (size > 1 ? in[1] << 8 : 0);
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = size > 1 ? kAlphabet[(v >> 6) & 63] : kFill;
  out[3] = kFill;
}

std::string EncodeBase64(std::string_view S) {
  const size_t n = S.size();
  std::string out(EncodedSize(n), '\0');
  // EncodedSize(0) is 0, so the empty string is already the result.
  if (n == 0) return out;
  const auto* in = reinterpret_cast<const unsigned char*>(S.data());
  const size_t groups = n / kGroupBytes;
  size_t rest = n % kGroupBytes;
  char* p = out.data();
  p += EncodeLines(in, groups, p);
  if (rest > 0) {
    // CR LF goes only between lines, so a tail with no full group before it starts the text.
    if (groups > 0) {
      *p++ = '\r';
      *p++ = '\n';
    }
    const unsigned char* tail = in + groups * kGroupBytes;
    const size_t whole = rest / 3 * 3;
    EncodeBuffer(tail, whole, p);
    p += whole / 3 * 4;
    if (rest > whole) {
      EncodeTail(tail + whole, rest - whole, p);
      p += 4;
    }
  }
  // Keeps the length to what was actually written.
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

}  // namespace Base64
