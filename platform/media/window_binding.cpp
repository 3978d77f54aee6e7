#include "platform/media/window_binding.h"

namespace platform::media {

bool WindowBinding::Bind(VideoWindow* window, int width, int height, Changes* changes) {
  Changes local;
  Changes& c = changes ? *changes : local;
  c = Changes{};
  Rect rect;
  if (!window || !window->IsVisible() || !window->GetScreenRect(&rect)) return false;

  c.window = window != window_;
  window_ = window;
  c.moved = rect != rect_;
  rect_ = rect;
  if (width != width_ || height != height_) {
    c.resized = width_ != 0;
    width_ = width;
    height_ = height;
  }

  bool attach = false, prepare = false;
  // With no device held there is nothing to keep, whatever else matches.
  if (c.moved || !device_) {
    device_.reset();
    device_ = window->CreateDevice();
    if (!device_) {
      Release();
      return false;
    }
    attach = prepare = true;
  } else if (c.window) {
    attach = true;
    prepare = c.resized;
  } else if (c.resized) {
    prepare = true;
  }
  if ((attach && !device_->AttachClipper(*window)) ||
      (prepare && !device_->PrepareOffscreen(width, height))) {
    Release();
    return false;
  }
  c.prepared = prepare;
  return true;
}

bool WindowBinding::Present(const Canvas& picture, Rect src_rect, Rect dest_screen) {
  if (!device_) return false;
  if (device_->Present(picture, src_rect, dest_screen)) return true;
  Release();
  return false;
}

void WindowBinding::Release() {
  device_.reset();
  window_ = nullptr;
  rect_ = Rect{};
  width_ = 0;
  height_ = 0;
}

}  // namespace platform::media
