// The options reader on arbitrary file bytes: every lookup gives a defined result (the default,
// an empty text or an unscrambled text; 0 or a number), never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/oem_options.h"
#include "platform/os/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::os::IniFile ini;
  ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"website", "OnlineCD", "jishu", "guanyu", "MPhoneId", "MVideoId", ""}) {
    const std::string text = oemopt::ReadOemStringFrom(ini, name,
                                                       "\x01"
                                                       "default");
    if (*name == '\0' && !text.empty()) std::abort();
    const int number = oemopt::ReadOemIntFrom(ini, name, -12345);
    if (*name == '\0' && number != 0) std::abort();
  }
  return 0;
}
