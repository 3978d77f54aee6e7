/*
 * Keeps the device a player made for one window and, on each Bind, remakes only as much as
 * changed. Target and PresentTarget compose a whole picture in the device's back buffer or a
 * canvas of the binding's own; a device that refuses or a failed allocation goes through Release.
 */
#include "platform/media/window_binding.h"

#include <new>

namespace platform::media {

bool WindowBinding::Bind(VideoWindow* window, int width, int height, Changes* changes) {
  Changes local;
  // With no caller's struct the flags go to a local, so the code below writes them
  // unconditionally.
  Changes& c = changes ? *changes : local;
  c = Changes{};
  Rect rect;
  if (!window || !window->IsVisible() || !window->GetScreenRect(&rect)) return false;

  c.window = window != window_;
  window_ = window;
  c.moved = rect != rect_;
  rect_ = rect;
  if (width != width_ || height != height_) {
    // A first size is not a resize: 0x0 then 640x480 leaves resized false; 640x480 then 320x240
    // sets it.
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

Canvas* WindowBinding::Target() {
  target_ = nullptr;
  if (!device_) return nullptr;
  const int w = rect_.Width(), h = rect_.Height();
  if (Canvas* back = device_->Backbuffer(w, h)) {
    own_.reset();
    return target_ = back;
  }
  // Reused while the client size matches; its pixels are not kept anyway.
  if (!own_ || own_->width() != w || own_->height() != h) {
    try {
      own_ = std::make_unique<Canvas>(w, h);
    } catch (const std::bad_alloc&) {
      Release();
      return nullptr;
    }
  }
  return target_ = own_.get();
}

bool WindowBinding::PresentTarget() {
  if (!device_ || !target_) return false;
  const Rect all{0, 0, target_->width(), target_->height()};
  // Our own canvas is scaled into the screen rectangle; a back buffer is shown in place, client
  // coordinates.
  const bool shown =
      target_ == own_.get() ? device_->Present(*own_, all, rect_) : device_->ShowBackbuffer(all);
  if (shown) return true;
  Release();
  return false;
}

void WindowBinding::Release() {
  target_ = nullptr;
  own_.reset();
  device_.reset();
  window_ = nullptr;
  rect_ = Rect{};
  width_ = 0;
  height_ = 0;
}

}  // namespace platform::media
