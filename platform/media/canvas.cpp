/*
 * Canvas reaches its pixels only through data_ and pitch_, so the same code serves a picture it
 * owns in pixels_ and one over outside memory made by Over. Copying always yields an owning canvas
 * packed at width * 4 bytes a row; moving hands over both pointer and vector and leaves the source
 * empty. HeadlessVideoWindow keeps its rectangle, screen canvas and counters under one mutex.
 * CreateDevice returns a HeadlessVideoDevice pointing back at the window, and each Present on it
 * ends in PresentFrom, which turns screen coordinates into window-local ones and stretches the
 * source into the screen canvas.
 */
#include "platform/media/canvas.h"

#include <algorithm>
#include <cstring>

#include "platform/os/mutex.h"

namespace platform::media {

// Negative sizes clamp to 0 before pitch and buffer are derived; the zeroed buffer is black with
// the X byte 0.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pitch_(width_ * 4),
      pixels_(static_cast<size_t>(width_) * height_ * 4, 0) {
  data_ = pixels_.data();
}

Canvas Canvas::Over(uint8_t* pixels, int width, int height, int pitch) {
  Canvas c;
  // Any bad argument returns the empty default canvas; a pitch below width * 4 would make rows
  // overlap.
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) return c;
  c.width_ = width;
  c.height_ = height;
  c.pitch_ = pitch;
  c.data_ = pixels;
  return c;
}

// The copy owns its pixels at a pitch of width * 4 even when the source is an Over canvas with
// wider rows, so rows are copied one by one and any row padding is dropped.
Canvas::Canvas(const Canvas& other)
    : width_(other.width_), height_(other.height_), pitch_(other.width_ * 4) {
  pixels_.resize(static_cast<size_t>(pitch_) * height_);
  data_ = pixels_.data();
  for (int y = 0; y < height_; ++y) std::memcpy(Row(y), other.Row(y), static_cast<size_t>(pitch_));
}

Canvas& Canvas::operator=(const Canvas& other) {
  if (this != &other) *this = Canvas(other);
  return *this;
}

// A moved vector keeps its buffer, so a data_ pointing into it stays valid; for an Over canvas
// data_ points outside and pixels_ is empty.
Canvas::Canvas(Canvas&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      pitch_(other.pitch_),
      data_(other.data_),
      pixels_(std::move(other.pixels_)) {
  other.width_ = other.height_ = other.pitch_ = 0;
  other.data_ = nullptr;
  other.pixels_.clear();
}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  pitch_ = other.pitch_;
  data_ = other.data_;
  pixels_ = std::move(other.pixels_);
  other.width_ = other.height_ = other.pitch_ = 0;
  other.data_ = nullptr;
  other.pixels_.clear();
  return *this;
}

uint32_t Canvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = Row(y) + 4 * x;
  // Bytes sit B, G, R, so bytes 0x03, 0x02, 0x01 give 0x010203; the X byte is ignored.
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void Canvas::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = Row(y) + 4 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 0;
}

void Canvas::FillRect(Rect rect, uint8_t r, uint8_t g, uint8_t b) {
  const int l = std::max(rect.left, 0), t = std::max(rect.top, 0);
  const int rt = std::min(rect.right, width_), bt = std::min(rect.bottom, height_);
  if (l >= rt) return;
  const uint32_t pixel = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  for (int y = t; y < bt; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(Row(y));
    std::fill(row + l, row + rt, pixel);
  }
}

// Only the source is clipped before the scale is taken, so the step is the clipped source size
// over the whole destination, and clipping the destination only picks which pixels to compute.
// Destination column x reads source column s.left + (x - d.left) * sw / dw, rounded down: sw 2 and
// dw 4 give 0, 0, 1, 1. Rows map the same way, with products in 64 bits.
void Canvas::StretchFrom(const Canvas& src, Rect s, Rect d) {
  s.left = std::max(s.left, 0);
  s.top = std::max(s.top, 0);
  s.right = std::min(s.right, src.width());
  s.bottom = std::min(s.bottom, src.height());
  const int sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const int x0 = std::max(d.left, 0), x1 = std::min(d.right, width_);
  const int y0 = std::max(d.top, 0), y1 = std::min(d.bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;

  if (sw == dw) {
    // Same width: whole rows move at once.
    const int sx = s.left + (x0 - d.left);
    for (int y = y0; y < y1; ++y) {
      const int sy = s.top + static_cast<int>(static_cast<int64_t>(y - d.top) * sh / dh);
      std::memcpy(Row(y) + 4 * x0, src.Row(sy) + 4 * sx, static_cast<size_t>(x1 - x0) * 4);
    }
    return;
  }
  // Source columns are worked out once per destination column and reused for every row.
  std::vector<int> map(x1 - x0);
  for (int x = x0; x < x1; ++x)
    map[x - x0] = s.left + static_cast<int>(static_cast<int64_t>(x - d.left) * sw / dw);
  for (int y = y0; y < y1; ++y) {
    const int sy = s.top + static_cast<int>(static_cast<int64_t>(y - d.top) * sh / dh);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(src.Row(sy));
    uint32_t* out = reinterpret_cast<uint32_t*>(Row(y)) + x0;
    for (int i = 0; i < x1 - x0; ++i) out[i] = in[map[i]];
  }
}

void Canvas::Mirror(int effect) {
  // Only 1, 2 and 3 do anything; their bits then pick the directions, applied in turn.
  if (effect != 1 && effect != 2 && effect != 3) return;
  if (effect & 1) {
    for (int y = 0; y < height_; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(Row(y));
      std::reverse(row, row + width_);
    }
  }
  if (effect & 2) {
    const size_t bytes = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> tmp(bytes);
    // Rows swap in pairs through a temporary; an odd height leaves the middle row in place, and
    // only width * 4 bytes move, so an Over canvas's row padding stays.
    for (int y = 0; y < height_ / 2; ++y) {
      uint8_t* a = Row(y);
      uint8_t* b = Row(height_ - 1 - y);
      std::memcpy(tmp.data(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, tmp.data(), bytes);
    }
  }
}

// The headless window's device: presents copy into the window's screen canvas.
class HeadlessVideoDevice : public VideoDevice {
 public:
  explicit HeadlessVideoDevice(HeadlessVideoWindow* window) : window_(window) {}
  // Only a headless window is accepted; it becomes the target of later presents.
  bool AttachClipper(VideoWindow& window) override {
    auto* headless = dynamic_cast<HeadlessVideoWindow*>(&window);
    if (!headless) return false;
    window_ = headless;
    return true;
  }
  bool PrepareOffscreen(int width, int height) override { return width > 0 && height > 0; }
  bool Present(const Canvas& offscreen, Rect src_rect, Rect dest_screen) override {
    return window_ && window_->PresentFrom(offscreen, src_rect, dest_screen);
  }

 private:
  HeadlessVideoWindow* window_;  // not owned; outlives the device by the renderer's contract
};

HeadlessVideoWindow::HeadlessVideoWindow(Rect screen_rect, bool visible)
    : rect_(screen_rect), visible_(visible), screen_(screen_rect.Width(), screen_rect.Height()) {}

bool HeadlessVideoWindow::IsVisible() const {
  platform::os::MutexLock lock(mutex_);
  return visible_;
}

bool HeadlessVideoWindow::GetScreenRect(Rect* rect) const {
  platform::os::MutexLock lock(mutex_);
  *rect = rect_;
  return true;
}

void HeadlessVideoWindow::Invalidate() {
  platform::os::MutexLock lock(mutex_);
  ++invalidations_;
  // The window's own painting: background over everything.
  screen_.FillRect({0, 0, screen_.width(), screen_.height()}, 0, 0, 0);
}

std::unique_ptr<VideoDevice> HeadlessVideoWindow::CreateDevice() {
  platform::os::MutexLock lock(mutex_);
  ++devices_created_;
  return std::make_unique<HeadlessVideoDevice>(this);
}

void HeadlessVideoWindow::SetVisible(bool visible) {
  platform::os::MutexLock lock(mutex_);
  visible_ = visible;
}

void HeadlessVideoWindow::SetScreenRect(Rect rect) {
  platform::os::MutexLock lock(mutex_);
  rect_ = rect;
  screen_ = Canvas(rect.Width(), rect.Height());
}

void HeadlessVideoWindow::SetFailPresents(bool fail) {
  platform::os::MutexLock lock(mutex_);
  fail_presents_ = fail;
}

Canvas HeadlessVideoWindow::Screen() const {
  platform::os::MutexLock lock(mutex_);
  // The copy is taken under the lock and owns its pixels, so the caller can read it without the
  // lock.
  return screen_;
}

int HeadlessVideoWindow::devices_created() const {
  platform::os::MutexLock lock(mutex_);
  return devices_created_;
}

int HeadlessVideoWindow::presents() const {
  platform::os::MutexLock lock(mutex_);
  return presents_;
}

int HeadlessVideoWindow::invalidations() const {
  platform::os::MutexLock lock(mutex_);
  return invalidations_;
}

bool HeadlessVideoWindow::PresentFrom(const Canvas& src, Rect src_rect, Rect dest_screen) {
  platform::os::MutexLock lock(mutex_);
  // A failing present returns before counting, so presents() counts only successes, including ones
  // that draw nothing.
  if (fail_presents_) return false;
  ++presents_;
  // dest_screen is in screen coordinates: a window at (100, 50) and a destination (102, 51, 104,
  // 52) give local (2, 1, 4, 2).
  const Rect local{dest_screen.left - rect_.left, dest_screen.top - rect_.top,
                   dest_screen.right - rect_.left, dest_screen.bottom - rect_.top};
  screen_.StretchFrom(src, src_rect, local);
  return true;
}

}  // namespace platform::media
