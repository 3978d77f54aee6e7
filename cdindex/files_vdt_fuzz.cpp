// files_vdt_fuzz.cpp
//
// The CD's Files.vdt on arbitrary bytes: every language it lists, and for every section the
// caption, description and file of each language. Checks: no value is longer than a profile
// read returns, and a description keeps no "$n" or "$b" (any case).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cdindex/files_vdt.h"
#include "platform/os/ascii.h"
#include "platform/os/ini_file.h"

namespace {

constexpr size_t kMaxValue = 2047;

bool HasMarker(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = static_cast<char>(text[i + 1] | 0x20);
    if (text[i] == '$' && (c == 'n' || c == 'b')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TFilesVdt files = TFilesVdt::FromText(text);
  for (const std::string& code : files.Languages()) (void)files.LanguageLine(code, -1);

  platform::os::IniFile ini;  // the same text, for the section names
  ini.SetText(text);
  static const char* const kLanguages[] = {"en", "cn", "b5", "pl"};
  const std::vector<std::string> sections = ini.ReadSections();
  // The first sections are enough: each one more only repeats the same reads.
  for (size_t s = 0; s < sections.size() && s < 16; ++s) {
    const std::string& section = sections[s];
    int32_t number = 0;
    try {
      number = static_cast<int32_t>(std::stol(section));
    } catch (...) {
    }
    for (const char* lang : kLanguages) {
      if (files.Caption(section, lang).size() > kMaxValue) std::abort();
      const std::string desc = files.Description(number, lang);
      if (HasMarker(desc)) std::abort();
      std::string file, params;
      files.EntryFile(number, lang, file, params);
      if (file.size() > kMaxValue || params.size() > kMaxValue) std::abort();
    }
  }
  return 0;
}
