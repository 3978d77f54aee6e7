// test_desktop.h
//
// A desktop of the test's own for the lookups of xdg-mime: while the object lives, the XDG
// folders point into a fresh folder that holds the whole desktop the lookups read, and nothing
// of the system's: its own file-type data (a shared MIME-info database in which "*.txt" is
// text/plain, read by the `mimetype` tool that xdg-mime uses where it is installed; without
// it, xdg-mime asks `file`, which reads the bytes), and one program, the desktop entry
// zvviewer.desktop that `exec` names, the default for plain text. The system's programs and
// defaults are out of sight. The variables are restored when it goes. Tests only.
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
    ForceDirectories(dir_.Join("data/mime"));
    ForceDirectories(dir_.Join("config"));
    // The file types, as update-mime-database writes them: "globs" (type:pattern) and
    // "globs2" (weight:type:pattern). A file no pattern names is typed by its bytes.
    WriteFileAtomically(dir_.Join("data/mime/globs"),
                        "# the test desktop's file types\ntext/plain:*.txt\n");
    WriteFileAtomically(dir_.Join("data/mime/globs2"),
                        "# the test desktop's file types\n50:text/plain:*.txt\n");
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
