// convert.h
//
// Integer conversion of text the way the desktop programs have always read numbers from INI
// files, option values and dotted addresses: optional blanks before, an optional sign, then
// decimal digits, or "$" / "0x" followed by hexadecimal digits; nothing may follow. Bad text is
// either reported (TryStrToInt) or raised as EConvertError (StrToInt), as each caller needs.
//
// Stateless; thread-safe.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The conversion error that the foundation units raise to their callers on bad text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace Convert {

// Reads `text` as a 32-bit signed integer (see the file comment). False, with `value`
// untouched, when the text is not a number or out of range.
bool TryStrToInt(std::string_view text, int& value);
// The same, raising EConvertError with "'<text>' is not a valid integer value" on bad text.
int StrToInt(std::string_view text);
// The same, giving `default_value` on bad text.
int StrToIntDef(std::string_view text, int default_value);

}  // namespace Convert
