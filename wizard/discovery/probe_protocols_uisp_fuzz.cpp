// Fuzz target: the uisp set built on a camera's raw reply (the only camera bytes the probe-only
// protocols read).
#include <cstddef>
#include <cstdint>

#include "wizard/discovery/probe_protocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDevInfo current;
  current.RawReply.assign(data, data + size);
  TDevInfo settings;
  settings.IP = "192.168.1.20";
  settings.NetMask = "255.255.255.0";
  settings.Gateway = "192.168.1.1";
  settings.Dns1 = "8.8.8.8";
  settings.Dns2 = "1.1.1.1";
  settings.DdnsServer = "ddns.example";
  settings.DdnsId = "id";
  settings.DdnsPwd = "pw";
  const ByteVector packet = UispSetDatagram(current, settings);
  if (size == 0 ? !packet.empty() : packet.size() != kUispSize) __builtin_trap();
  return 0;
}
