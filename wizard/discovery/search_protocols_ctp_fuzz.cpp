// Fuzz target: CTP replies through their parser, and the set text built from what was parsed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wizard/discovery/search_protocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDevInfo record;
  if (!ParseCtpReply(data, size, record) || record.Kind != DevKind::kCtp) __builtin_trap();
  try {
    const std::string text = CtpSetText(record, record, "pw");
    // Whatever the camera said, the set holds exactly its twelve option lines.
    size_t lines = 0;
    for (size_t pos = text.find("\r\n-"); pos != std::string::npos;
         pos = text.find("\r\n-", pos + 1)) {
      ++lines;
    }
    if (lines != 12) __builtin_trap();
  } catch (const EProtocolInput&) {
  }
  return 0;
}
