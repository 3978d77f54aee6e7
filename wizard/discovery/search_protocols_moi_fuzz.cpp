// Fuzz target: MO_I replies through their parser.
#include <cstddef>
#include <cstdint>

#include "wizard/discovery/search_protocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDevInfo record;
  if (ParseMoiReply(data, size, record)) {
    // Texts are bounded by their fields.
    if (record.Mac.size() > 13 || record.DdnsServer.size() > 65 || record.DdnsId.size() > 65) {
      __builtin_trap();
    }
    if (record.Kind != DevKind::kMoi) __builtin_trap();
  } else if (!(record == TDevInfo())) {
    __builtin_trap();  // a refused reply leaves the record untouched
  }
  return 0;
}
