// Arbitrary bytes as a firmware package: a refusal or a package whose every entry lies inside
// the bytes and unscrambles without reading past them; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wizard/camera/pk2_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto package = Pk2Package::Read(bytes);
  if (!package) return 0;
  for (const Pk2Entry& entry : package->entries()) {
    if (entry.payload_offset + entry.payload_length > bytes.size()) std::abort();
    if (entry.tag == Pk2Tag::kOther) continue;
    if (entry.data_offset + entry.data_size > bytes.size()) std::abort();
    if (entry.name.size() > kPk2MaxName) std::abort();
    if (package->Unscrambled(entry, 0, entry.data_size).size() != entry.data_size) std::abort();
  }
  return 0;
}
