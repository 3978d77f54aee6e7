/*
 * Reads text as a 32-bit signed integer: blanks and a sign first, then a "$" or "0x" hex prefix or
 * plain decimal. Digits are added to an unsigned 64-bit magnitude that is checked against a limit
 * after each digit. StrToInt and StrToIntDef both wrap TryStrToInt and differ only in how they
 * report failure.
 */
#include "foundation/convert.h"

#include <cstdint>

#include "platform/os/ascii.h"

namespace Convert {

bool TryStrToInt(std::string_view text, int& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign comes before the hex prefix, so "-$1" is read as -1.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, as in "-", "$" or "0x", is rejected.
  if (i >= text.size()) return false;
  // Hex texts may spell the full 32-bit pattern ("$FFFFFFFF" is -1); decimal must fit.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = platform::os::HexDigitValue(text[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    // The check after each digit keeps the magnitude below base × limit, far below the 64-bit
    // range.
    if (magnitude > limit) return false;
  }
  int64_t result = static_cast<int64_t>(magnitude);
  // Hex spells a bit pattern: "$FFFFFFFF" becomes -1.
  if (base == 16) result = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  if (negative) result = -result;
  // "-2147483648" has a magnitude of 0x80000000 and becomes INT_MIN; `value` is written only on
  // success.
  value = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(result)));
  return true;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

int StrToIntDef(std::string_view text, int default_value) {
  int value = 0;
  return TryStrToInt(text, value) ? value : default_value;
}

}  // namespace Convert
