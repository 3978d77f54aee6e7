// os_texts_fuzz.cpp
//
// Texts the operating-system layer reads from outside: camera and language-file bytes in the
// programs' code pages, locale names, and the user's user-dirs.dirs. The first byte picks the
// reader (and, for conversions, the code page); the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/code_page.h"
#include "platform/os/paths_internal.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;  // cut inside the character
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const int kCodePages[] = {936, 950, 1250, 1252, 20127};
  switch (selector % 4) {
    case 0: {  // 8-bit text to UTF-8 and back
      const int cp = kCodePages[(selector / 4) % 5];
      const std::string utf8 = platform::os::CodePageToUtf8(text, cp);
      Check(IsUtf8(utf8));
      (void)platform::os::Utf8ToCodePage(utf8, cp);
      break;
    }
    case 1:  // any bytes as UTF-8 to a code page
      (void)platform::os::Utf8ToCodePage(text, kCodePages[(selector / 4) % 5]);
      break;
    case 2: {
      const int cp = platform::os::OemCodePageForLocale(text);
      Check(cp > 0);
      break;
    }
    default: {
      const std::string dir = platform::os::internal::UserDirFromConfig(text, "XDG_DESKTOP_DIR", "/home/u");
      Check(dir.find('\0') == std::string::npos);
      break;
    }
  }
  return 0;
}
