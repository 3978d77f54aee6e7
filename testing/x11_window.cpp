/*
 * Wraps one Xlib connection and one top-level window made on it. Open connects, creates and maps
 * the window, and waits for the server before returning. The readers fetch the window's current
 * contents with XGetImage. Resize and Destroy also wait for the server, so a test sees their
 * effect at once. The recorded width and height, which Resize keeps current, bound the
 * whole-window readers.
 */
#include "testing/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace fakes {

namespace {

Display* AsDisplay(void* d) { return static_cast<Display*>(d); }

}  // namespace

X11Window::~X11Window() {
  // An object whose Open failed or never ran holds no connection and has nothing to free; after
  // Destroy window_ is 0, so only the display is closed.
  if (display_ == nullptr) return;
  if (window_ != 0) XDestroyWindow(AsDisplay(display_), window_);
  XCloseDisplay(AsDisplay(display_));
}

bool X11Window::Open(int width, int height, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  display_ = display;
  width_ = width;
  height_ = height;
  window_ =
      XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(display, window_);
  // XSync flushes the create and map requests and waits until the server has handled them, so the
  // id handed out next names a window the server already has.
  XSync(display, False);
  return true;
}

size_t X11Window::Colours() { return Colours(0, 0, width_, height_); }

size_t X11Window::Colours(int left, int top, int right, int bottom) {
  if (display_ == nullptr || window_ == 0 || right <= left || bottom <= top) return 0;
  XImage* image =
      XGetImage(AsDisplay(display_), window_, left, top, static_cast<unsigned>(right - left),
                static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  // Samples every eighth pixel in each direction, so a 640x480 window reads 80 x 60 = 4800 points;
  // detail finer than eight pixels can fall between samples.
  for (int y = 0; y < bottom - top; y += 8) {
    for (int x = 0; x < right - left; x += 8) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

uint32_t X11Window::Pixel(int x, int y) {
  if (display_ == nullptr || window_ == 0) return 0;
  XImage* image = XGetImage(AsDisplay(display_), window_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  // Keeps only the low 24 bits; anything the image holds above them is dropped.
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<uint32_t> X11Window::Pixels() {
  std::vector<uint32_t> pixels;
  if (display_ == nullptr || window_ == 0) return pixels;
  XImage* image = XGetImage(AsDisplay(display_), window_, 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

void X11Window::Resize(int width, int height) {
  if (display_ == nullptr || window_ == 0) return;
  XResizeWindow(AsDisplay(display_), window_, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XSync(AsDisplay(display_), False);
  // The size is recorded only after the server has resized, and the whole-window readers use it
  // from now on.
  width_ = width;
  height_ = height;
}

void X11Window::Destroy() {
  if (display_ == nullptr || window_ == 0) return;
  XDestroyWindow(AsDisplay(display_), window_);
  XSync(AsDisplay(display_), False);
  // The display stays open, so the destructor then only closes it; every reader returns its empty
  // result from here on.
  window_ = 0;
}

}  // namespace fakes
