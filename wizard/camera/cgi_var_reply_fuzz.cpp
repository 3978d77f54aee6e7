// Feeds arbitrary reply texts to the CGI lookups and the WiFi scan parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/cgi_var_reply.h"
#include "wizard/camera/tarn_series.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"var wifi_ssid", "var wifi_key1", "ddns_service", "ap_ssid[0]", "a"}) {
    GetVarValue(text, key);
  }
  TTarnSeries::ParseScanResult(text);
  return 0;
}
