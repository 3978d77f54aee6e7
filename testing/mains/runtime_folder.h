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

namespace testing_harness {

// Made by mkdtemp, so private (0700) as Qt wants it; removed when the process that made it
// ends. A process that already has a runtime folder (a test binary that a test starts again
// inherits its parent's) keeps it.
inline void UsePrivateRuntimeFolder() {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  if (current && *current) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-test-runtime-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  static std::string folder;
  static pid_t owner;
  folder = pattern;
  owner = ::getpid();
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::atexit([] {
    if (::getpid() != owner) return;  // a forked child that ends with exit()
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
}

}  // namespace testing_harness
