// runtime_folder.h
//
// A runtime folder ($XDG_RUNTIME_DIR) of the process's own for a test or fuzz run that was
// started without one. Qt keeps its runtime files there; without one it makes runtime-<user>
// in the temporary folder and leaves it behind when the run ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_harness {

// Makes a folder of the process's own in the temporary folder, named after `tag`, private (0700,
// as mkdtemp makes it), and removes it when the process that made it ends (not a forked child
// that ends with exit()). Empty when none could be made.
inline std::string MakeProcessFolder(const char* tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-test-" + tag + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  static std::vector<std::string> folders;
  static pid_t owner = ::getpid();
  if (folders.empty()) {
    std::atexit([] {
      if (::getpid() != owner) return;
      std::error_code ignored;
      for (const std::string& folder : folders) std::filesystem::remove_all(folder, ignored);
    });
  }
  folders.push_back(pattern);
  return pattern;
}

// Made by MakeProcessFolder. A process that already has a runtime folder (a test binary that a
// test starts again inherits its parent's) keeps it.
inline void UsePrivateRuntimeFolder() {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  if (current && *current) return;
  const std::string folder = MakeProcessFolder("runtime");
  if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace testing_harness
