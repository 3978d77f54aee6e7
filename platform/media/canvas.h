// canvas.h
//
// A picture in memory: B, G, R, X bytes per pixel, rows top-down `pitch` bytes apart. The
// renderer's off-screen surface is one; so is the headless window's screen, which stands in for
// a real window in tests and wherever nothing may appear on a display.
//
// A Canvas is a plain value: one thread at a time. HeadlessVideoWindow is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/video_window.h"
#include "platform/os/mutex.h"

namespace platform::media {

class Canvas {
 public:
  Canvas() = default;
  // A black canvas; sizes below 0 count as 0.
  Canvas(int width, int height);
  // A canvas over pixels someone else owns (a window's shared-memory picture): `pixels` holds
  // `height` rows `pitch` bytes apart and outlives the canvas. A copy of it owns its pixels.
  static Canvas Over(uint8_t* pixels, int width, int height, int pitch);

  Canvas(const Canvas& other);
  Canvas& operator=(const Canvas& other);
  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t* Row(int y) { return data_ + static_cast<size_t>(y) * pitch_; }
  const uint8_t* Row(int y) const { return data_ + static_cast<size_t>(y) * pitch_; }

  // The pixel as 0x00RRGGBB; 0 outside the canvas.
  uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b);

  // Paints `rect`, clipped to the canvas.
  void FillRect(Rect rect, uint8_t r, uint8_t g, uint8_t b);

  // Copies `src_rect` of `src` into `dst_rect` of this canvas, scaled by nearest sample and
  // clipped to this canvas. Empty or inverted rectangles copy nothing; `src_rect` is clipped
  // to `src` first.
  void StretchFrom(const Canvas& src, Rect src_rect, Rect dst_rect);

  // Mirrors in place: 1 left-right, 2 up-down, 3 both; other values change nothing.
  void Mirror(int effect);

 private:
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  uint8_t* data_ = nullptr;      // pixels_ or someone else's pixels
  std::vector<uint8_t> pixels_;  // empty for a canvas over outside pixels
};

// A window with no display: a screen canvas of the window's size that presents land on. Its
// visibility and screen rectangle are set by the owner, as a window manager would change them.
class HeadlessVideoWindow : public VideoWindow {
 public:
  HeadlessVideoWindow(Rect screen_rect, bool visible = true);

  bool IsVisible() const override;
  bool GetScreenRect(Rect* rect) const override;
  void Invalidate() override;
  std::unique_ptr<VideoDevice> CreateDevice() override;

  void SetVisible(bool visible);
  // Moves or resizes the window; the screen canvas takes the new size (black).
  void SetScreenRect(Rect rect);
  // Makes every later Present fail until cleared, as a lost display would.
  void SetFailPresents(bool fail);

  // A copy of what the window shows now.
  Canvas Screen() const;
  int devices_created() const;
  int presents() const;
  int invalidations() const;

 private:
  friend class HeadlessVideoDevice;
  bool PresentFrom(const Canvas& src, Rect src_rect, Rect dest_screen);

  mutable platform::os::Mutex mutex_;
  Rect rect_ GUARDED_BY(mutex_);
  bool visible_ GUARDED_BY(mutex_);
  bool fail_presents_ GUARDED_BY(mutex_) = false;
  Canvas screen_ GUARDED_BY(mutex_);
  int devices_created_ GUARDED_BY(mutex_) = 0;
  int presents_ GUARDED_BY(mutex_) = 0;
  int invalidations_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::media
