// window_binding.h
//
// The display objects a player keeps for drawing into one window: the device made for the
// window, bound (clipped) to it and prepared for pictures of one size. A moved or resized
// window makes the device again, a new window only binds it again, a new picture size only
// prepares it again. Any failure drops everything; the next Bind starts from scratch.
//
// One thread at a time (the player's render lock).
#pragma once

#include <memory>

#include "platform/media/canvas.h"
#include "platform/media/video_window.h"

namespace platform::media {

class WindowBinding {
 public:
  // What a Bind found different from the objects held.
  struct Changes {
    bool window = false;    // another window than the one bound
    bool moved = false;     // the window's screen rectangle changed (moved or resized)
    bool resized = false;   // the picture size changed from one that was known
    bool prepared = false;  // the device was prepared for a (new) picture size
  };

  // Makes the objects ready for `window` and pictures of width x height. False when the window
  // is null, hidden or its rectangle cannot be read (nothing changes), or when the objects
  // cannot be made (everything is dropped). `changes`, when given, is filled in either case.
  bool Bind(VideoWindow* window, int width, int height, Changes* changes = nullptr);

  // Shows `src_rect` of `picture` scaled into `dest_screen`. A display that refuses drops
  // everything, so the next Bind makes the objects again.
  bool Present(const Canvas& picture, Rect src_rect, Rect dest_screen);

  // After a successful Bind: a canvas of the bound window's client size to compose a whole
  // picture in, the device's back buffer where it has one (what the display reads), else one
  // of the binding's own. Its pixels are not kept from one picture to the next. Null when no
  // memory can be had (everything is dropped then).
  Canvas* Target();
  // Shows the picture composed in Target() over the whole client area; a display that refuses
  // drops everything, as Present does.
  bool PresentTarget();

  // Drops the device and forgets the window, its rectangle and the picture size.
  void Release();

  bool bound() const { return device_ != nullptr; }
  // The device made for the bound window, or null.
  VideoDevice* device() const { return device_.get(); }
  // What the last Target() gave (null after a Release).
  Canvas* target() const { return target_; }
  VideoWindow* window() const { return window_; }
  // The bound window's screen rectangle when it was last bound.
  const Rect& rect() const { return rect_; }

 private:
  VideoWindow* window_ = nullptr;  // not owned; the host keeps it alive
  Rect rect_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<VideoDevice> device_;
  Canvas* target_ = nullptr;  // what Target() gave: the device's back buffer or own_
  std::unique_ptr<Canvas> own_;
};

}  // namespace platform::media
