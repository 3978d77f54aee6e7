// Feeds arbitrary datagrams to the "DH" reply and acknowledgement parsers, and the parsed record
// back through the builders.
#include <cstddef>
#include <cstdint>

#include "wizard/camera/dh_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDevInfo record;
  if (ParseDhSearchReply(data, size, record)) {
    DhSearchReply(record);
    DhSetRequest(record, record.User, record.Password);
  }
  IsDhProbe(data, size);
  IsDhSetRequest(data, size);
  DhSetAckAccepted(data, size);
  return 0;
}
