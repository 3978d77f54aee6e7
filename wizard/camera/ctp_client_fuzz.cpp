// Feeds arbitrary camera replies to the CTP reply readers: option lines, the WiFi list, and
// the request builder with whatever the reply held.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "wizard/camera/ctp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : CtpReplyLines(reply)) {
    std::string value;
    for (const char* name : {"-status", "-enable", "-ssid", "-key", "-dhcpen"}) {
      if (CtpLineOption(line, name, value)) CtpRequestText("cfgwnic", CtpBody({{"ssid", value}}));
    }
  }
  std::vector<TWiFi2> list;
  ParseCtpWiFiList(reply, list);
  for (const TWiFi2& network : list) CtpWiFiCaption(network);
  return 0;
}
