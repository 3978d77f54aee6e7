// code_page.cpp
#include "platform/os/code_page.h"

#include <iconv.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

namespace platform::os {
namespace {

std::atomic<int> g_oem_override{0};
std::atomic<int> g_text_code_page{1252};

std::string IconvName(int code_page) {
  switch (code_page) {
    case 20127:
      return "ASCII";
    case 65001:
      return "UTF-8";
    case 28591:
      return "ISO-8859-1";
    default:
      return "CP" + std::to_string(code_page);
  }
}

struct IconvCloser {
  void operator()(void* cd) const {
    if (cd) iconv_close(static_cast<iconv_t>(cd));
  }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// iconv descriptors carry state and are not thread-safe, so each thread keeps its own.
iconv_t Converter(int code_page, bool to_utf8) {
  thread_local std::map<std::pair<int, bool>, IconvHandle> cache;
  auto key = std::make_pair(code_page, to_utf8);
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::string cp = IconvName(code_page);
    iconv_t cd = to_utf8 ? iconv_open("UTF-8", cp.c_str()) : iconv_open(cp.c_str(), "UTF-8");
    it = cache.emplace(key, IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd)).first;
  }
  if (!it->second) return reinterpret_cast<iconv_t>(-1);
  iconv_t cd = static_cast<iconv_t>(it->second.get());
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  return cd;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Runs `cd` over `in`; a byte sequence it cannot take is skipped (`skip` gives how far) and
// `replacement` is written in its place.
template <typename SkipFn>
std::string Convert(iconv_t cd, std::string_view in, std::string_view replacement, SkipFn skip) {
  std::string out;
  out.reserve(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[4096];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (cannot convert) or EINVAL (cut short at the end): replace and move on.
    size_t n = skip(reinterpret_cast<const unsigned char*>(src), src_left);
    if (n == 0 || n > src_left) n = src_left > 0 ? 1 : 0;
    src += n;
    src_left -= n;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state the target needs at the end.
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return out;
}

}  // namespace

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  iconv_t cd = Converter(code_page, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // An unknown code page: keep what is plain ASCII and mark the rest.
    std::string out;
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80)
        out += c;
      else
        out += "\xEF\xBF\xBD";
    }
    return out;
  }
  return Convert(cd, bytes, "\xEF\xBF\xBD", [](const unsigned char*, size_t) { return 1; });
}

std::string Utf8ToCodePage(std::string_view utf8, int code_page) {
  iconv_t cd = Converter(code_page, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else {
        out += '?';
        i += Utf8Length(c);
      }
    }
    return out;
  }
  return Convert(cd, utf8, "?", [](const unsigned char* p, size_t left) {
    size_t n = Utf8Length(*p);
    // A broken sequence is skipped one byte at a time so the next character survives.
    for (size_t i = 1; i < n; ++i) {
      if (i >= left || (p[i] & 0xC0) != 0x80) return size_t{1};
    }
    return n;
  });
}

int OemCodePageForLocale(std::string_view locale) {
  // "ll_CC.codeset@modifier": only the language and the country matter.
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string_view language = locale.substr(0, locale.find_first_of("_-"));
  std::string_view country;
  if (language.size() < locale.size()) country = locale.substr(language.size() + 1);

  if (language == "zh") {
    return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
  }
  if (language == "fr" && country == "CA") return 863;
  if (language == "en") return (country == "US" || country.empty()) ? 437 : 850;
  if (language == "pt") return country == "PT" ? 860 : 850;
  if (language == "sr") return 855;
  struct Entry {
    const char* language;
    int code_page;
  };
  static const Entry kTable[] = {
      {"ja", 932}, {"ko", 949}, {"th", 874}, {"vi", 1258}, {"pl", 852}, {"cs", 852}, {"sk", 852},
      {"hu", 852}, {"sl", 852}, {"hr", 852}, {"ro", 852},  {"sq", 852}, {"bs", 852}, {"ru", 866},
      {"uk", 866}, {"be", 866}, {"bg", 866}, {"mk", 866},  {"el", 737}, {"tr", 857}, {"he", 862},
      {"ar", 720}, {"fa", 720}, {"lt", 775}, {"lv", 775},  {"et", 775}, {"is", 861}, {"de", 850},
      {"fr", 850}, {"es", 850}, {"it", 850}, {"nl", 850},  {"da", 850}, {"sv", 850}, {"fi", 850},
      {"nb", 850}, {"nn", 850}, {"no", 850}, {"ca", 850},
  };
  for (const Entry& e : kTable) {
    if (language == e.language) return e.code_page;
  }
  return 437;
}

int OemCodePage() {
  if (int forced = g_oem_override.load()) return forced;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) return OemCodePageForLocale(value);
  }
  return 437;
}

void SetOemCodePageForTesting(int code_page) { g_oem_override.store(code_page); }

int TextCodePage() { return g_text_code_page.load(std::memory_order_relaxed); }
void SetTextCodePage(int code_page) {
  g_text_code_page.store(code_page, std::memory_order_relaxed);
}

int CodePageForLanguage(std::string_view code) {
  if (code == "cn") return 936;
  if (code == "b5") return 950;
  if (code == "pl") return 1250;
  if (code == "jp") return 932;
  if (code == "en") return 20127;
  return 1252;
}

}  // namespace platform::os
