// Feeds arbitrary bytes to IniFile as file content, then reads, writes and re-reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/os/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::os::IniFile ini;
  ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : ini.ReadSections()) {
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      ini.ReadInteger(section, key, 0);
      ini.WriteString(section, key, value);
    }
  }
  ini.WriteString("Fuzz", "Key", "Value");
  ini.DeleteKey("Fuzz", "Key");
  platform::os::IniFile again;
  again.SetText(ini.GetText());
  again.EraseSection("Fuzz");
  return 0;
}
