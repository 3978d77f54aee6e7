// device_list_test_util.h
//
// Cameras of a large site for the tests of the device list and its view.
#pragma once

#include <cstdio>

#include "wizard/camera/dev_info.h"

namespace testutil {

// Camera `i` (0 to 65535) of a large site, a "DH" camera: MAC 00:10:00:00:hh:ll from `i`,
// named "cam" and `i` in four digits, at 10.0.<i / 250>.<i % 250 + 1>, HTTP port 80.
inline TDevInfo SiteCamera(int i) {
  char mac[32], name[32], ip[32];
  std::snprintf(mac, sizeof mac, "00:10:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
  std::snprintf(name, sizeof name, "cam%04d", i);
  std::snprintf(ip, sizeof ip, "10.0.%d.%d", i / 250, i % 250 + 1);
  TDevInfo d;
  d.Kind = DevKind::kDh;
  d.Mac = mac;
  d.MacNorm = NormalizeMac(d.Mac);
  d.DevName = name;
  d.IP = ip;
  d.NetMask = "255.0.0.0";
  d.HttpPort = 80;
  d.IPMode = 2;
  return d;
}

}  // namespace testutil
