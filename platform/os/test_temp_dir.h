// test_temp_dir.h
//
// A fresh folder for one test, removed with everything in it when the object goes. Tests only.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/os/paths.h"

namespace platform::os {

class TestTempDir {
 public:
  TestTempDir() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zv-test-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~TestTempDir() {
    if (!path_.empty()) RemoveDirectoryTree(path_);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return JoinPath(path_, name); }

 private:
  std::string path_;
};

}  // namespace platform::os
