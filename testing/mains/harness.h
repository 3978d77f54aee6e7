// harness.h
//
// What every test process does before its first test: point broadcasts at loopback, turn on
// the loopback guard (any send outside 127.0.0.0/8 aborts the test run), and resolve only
// "localhost", so no test can reach a real camera, router, DDNS service or DNS.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "testing/mains/runtime_folder.h"

namespace testing_harness {

// Per-user settings (ours, and Qt's own such as its file dialog's) go to a folder of the test
// process's own, removed when the process ends: no test reads or writes the settings of the user
// who runs it. Tests that need a particular folder still set XDG_CONFIG_HOME themselves.
inline void UsePrivateConfigFolder() {
  // A test binary that a test starts again (a death test's child) keeps its parent's folder.
  if (std::getenv("ZV_TEST_CONFIG_HOME")) return;
  const std::string folder = MakeProcessFolder("config");
  if (folder.empty()) return;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  setenv("ZV_TEST_CONFIG_HOME", folder.c_str(), 1);
}

// Headless drivers for Qt and SDL, and where the sources and the build tree are, unless the
// caller already chose; a private settings folder, and a private runtime folder when there is
// none. Runs before anything reads them (before the
// QApplication exists).
inline void SetUpEnvironment(const char* source_dir, const char* binary_dir) {
  UsePrivateConfigFolder();
  UsePrivateRuntimeFolder();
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
