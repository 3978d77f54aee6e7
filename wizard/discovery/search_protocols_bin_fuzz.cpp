// Fuzz target: datagrams of the 0x10 protocol through the greeting answer, the description and
// the DDNS parsers.
#include <cstddef>
#include <cstdint>

#include "wizard/discovery/search_protocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteVector hello = BinHelloAnswer(data, size);
  if (!hello.empty() && hello.size() != 136) __builtin_trap();

  TDevInfo record;
  ByteVector answer;
  if (ParseBinDevice(data, size, record, answer)) {
    if (answer.size() != 136 || record.Mac.size() != 12 || record.IP.size() > 16) {
      __builtin_trap();
    }
    // What was parsed can be sent back when its texts are clean.
    try {
      if (BinSetDatagram(record, record).size() != 264) __builtin_trap();
    } catch (const EProtocolInput&) {
    }
  }

  TBinDdns ddns;
  if (ParseBinDdns(data, size, ddns) && ddns.Mac.size() != 12) __builtin_trap();
  return 0;
}
