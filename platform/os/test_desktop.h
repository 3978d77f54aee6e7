// test_desktop.h
//
// A desktop of the test's own for the lookups of xdg-mime: while the object lives, the XDG
// folders point into a fresh folder where plain text files open with the program `exec`
// names (the desktop entry zvviewer.desktop). The variables are restored when it goes. Tests
// only.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"

namespace platform::os {

class TestDesktop {
 public:
  explicit TestDesktop(const std::string& exec = "zvviewer --open %f") {
    ForceDirectories(dir_.Join("data/applications"));
    ForceDirectories(dir_.Join("config"));
    WriteFileAtomically(dir_.Join("data/applications/zvviewer.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + exec +
                            "\nMimeType=text/plain;\n");
    WriteFileAtomically(dir_.Join("config/mimeapps.list"),
                        "[Default Applications]\ntext/plain=zvviewer.desktop\n");
    Set("XDG_DATA_HOME", dir_.Join("data"));
    Set("XDG_CONFIG_HOME", dir_.Join("config"));
    Set("XDG_DATA_DIRS", dir_.Join("none"));
    Set("XDG_CONFIG_DIRS", dir_.Join("none"));
    Set("XDG_CURRENT_DESKTOP", std::nullopt);
    Set("DESKTOP_SESSION", std::nullopt);
  }
  ~TestDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

 private:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  TestTempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace platform::os
