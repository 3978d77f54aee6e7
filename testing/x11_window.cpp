#include "testing/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace fakes {

namespace {

Display* AsDisplay(void* d) { return static_cast<Display*>(d); }

}  // namespace

X11Window::~X11Window() {
  if (display_ == nullptr) return;
  XDestroyWindow(AsDisplay(display_), window_);
  XCloseDisplay(AsDisplay(display_));
}

bool X11Window::Open(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  display_ = display;
  width_ = width;
  height_ = height;
  window_ =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(display, window_);
  XSync(display, False);
  return true;
}

size_t X11Window::Colours() {
  if (display_ == nullptr) return 0;
  XImage* image = XGetImage(AsDisplay(display_), window_, 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < height_; y += 8) {
    for (int x = 0; x < width_; x += 8) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

}  // namespace fakes
