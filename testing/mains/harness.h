// harness.h
//
// What every test process does before its first test: point broadcasts at loopback, turn on
// the loopback guard (any send outside 127.0.0.0/8 aborts the test run), and resolve only
// "localhost", so no test can reach a real camera, router, DDNS service or DNS.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"

namespace testing_harness {

// Headless drivers for Qt and SDL, and where the sources and the build tree are, unless the
// caller already chose. Runs before anything reads them (before the QApplication exists).
inline void SetUpEnvironment(const char* source_dir, const char* binary_dir) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ZV_SOURCE_DIR", source_dir, 0);
  setenv("ZV_BINARY_DIR", binary_dir, 0);
}

inline void SetUp() {
  platform::net::SetBroadcastAddress("127.0.0.1");
  platform::net::EnableLoopbackGuard();
  platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
    if (host == "localhost") return {"127.0.0.1"};
    return {};
  });
}

}  // namespace testing_harness
