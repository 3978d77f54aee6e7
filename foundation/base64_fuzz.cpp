// HexToStr on arbitrary text: a defined result (bytes, empty, or EConvertError), never a crash,
// and whatever it accepts must come back unchanged (up to case) through StrToHex.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  try {
    bytes = Base64::HexToStr(text);
  } catch (const EConvertError&) {
    return 0;
  }
  if (text.size() % 2 != 0) {
    if (!bytes.empty()) std::abort();
    return 0;
  }
  const std::string hex = Base64::StrToHex(bytes);
  if (hex.size() != text.size()) std::abort();
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'f' ? static_cast<char>(text[i] - 32) : text[i];
    if (hex[i] != c) std::abort();
  }
  (void)Base64::EncodeBase64(text);
  return 0;
}
