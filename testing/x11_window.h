// x11_window.h
//
// A plain X11 window made the way a host program makes one, for tests that hand a native
// window to the player: its id, and what it shows now. Xlib stays inside the .cpp (its macros
// clash with other headers). Tests only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fakes {

class X11Window {
 public:
  X11Window() = default;
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Opens the display named by DISPLAY and maps a width x height window; false without one.
  bool Open(int width, int height);
  uintptr_t id() const { return window_; }
  // How many different colours a grid of samples of the window shows (1 for a blank window,
  // 0 when it cannot be read).
  size_t Colours();

 private:
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace fakes
