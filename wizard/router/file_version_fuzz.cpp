// Feeds arbitrary bytes to the plug-in version reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wizard/router/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ElfVersionText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
