// window_manager.h
//
// A window manager (openbox) on the display DISPLAY names, for tests that check how the
// player's windows behave under one: frames, placement and the desktop's full-screen state.
// Started by Start(), which waits until it manages the screen; ended by its process id when the
// fixture goes, and the windows it framed go back to the root window. Tests only.
#pragma once

#include <sys/types.h>

#include <string>

namespace fakes {

class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Starts openbox and waits until it frames the windows that are mapped; false (with
  // `error`) when it cannot.
  bool Start(std::string& error);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  void* display_ = nullptr;  // Display* of the windows that tried the manager out
};

}  // namespace fakes
