// x11_window.h
//
// A plain X11 window made the way a host program makes one, for tests that hand a native
// window to the player: its id, and what it shows now. Xlib stays inside the .cpp (its macros
// clash with other headers). Tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fakes {

class X11Window {
 public:
  X11Window() = default;
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Opens the display named by DISPLAY and maps a width x height window at (x, y) of the
  // screen; false without one.
  bool Open(int width, int height, int x = 0, int y = 0);
  uintptr_t id() const { return window_; }
  // How many different colours a grid of samples of the window shows (1 for a blank window,
  // 0 when it cannot be read).
  size_t Colours();
  // The same over the part of the window from (left, top) to (right, bottom).
  size_t Colours(int left, int top, int right, int bottom);
  // The pixel at (x, y) as 0x00RRGGBB; 0 when it cannot be read.
  uint32_t Pixel(int x, int y);
  // Every pixel of the window, row by row, as 0x00RRGGBB; empty when it cannot be read.
  std::vector<uint32_t> Pixels();
  // Resizes the window as a host does when its user drags the frame, and waits until the
  // server has done it.
  void Resize(int width, int height);
  // Destroys the window as a host does when its user closes it; the display stays open.
  void Destroy();
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace fakes
