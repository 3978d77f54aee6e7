// Arbitrary reply bodies through every parser of the command queue and the SD-card listing.
// Texts must stay NUL-terminated inside their fields and the listing within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "player/net/camera_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  ParseSetResultBody(body);
  for (const int code : {kCmdGetNetwork, kCmdGetUsers, kCmdGetDdns, kCmdGetFtp, kCmdGetMail,
                         kCmdGetMisc, kCmdWifiScan}) {
    auto block = std::make_unique<WifiScanBlock>();  // the largest block
    if (ParseParamBlock(code, body, block.get()) && code == kCmdWifiScan) {
      for (const WifiScanRecord& r : block->records) {
        if (r.ssid[sizeof r.ssid - 1] != '\0' || r.dbm1[sizeof r.dbm1 - 1] != '\0') std::abort();
      }
    }
  }
  const auto files = ParseRecordList(body);
  if (files.size() > size / 16) std::abort();
  for (const RecordFileEntry& f : files) {
    if (f.name.size() > kRecordNameMax) std::abort();
  }
  return 0;
}
