/*
 * Converts decoded planar YUV pictures (a Y plane, then Cr and then Cb, each half size both ways)
 * into 32-bit B, G, R, X pixels and shows them in a window through a binding to display objects.
 * renderFrame checks the buffer and binds the window. It then either hands the planes to a display
 * that takes YUV, converts straight into the window's target when the picture is shown whole at
 * the client area's size, or converts into an off-screen canvas. present, which reads the state
 * renderFrame left, adds texts and mirroring, paints black bars and scales. View cuts and aspect
 * settings come from setters, and cuts are copied under settingsMutex. Any failure of the display
 * objects ends in releaseAll.
 */
#include "player/media/ddraw_renderer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/os/mutex.h"
#include "player/media/yuv_tables.h"

using platform::media::Canvas;
using platform::media::VideoWindow;

namespace {

// Chroma planes of a picture; a side of one pixel has no chroma at all, so a neutral sample
// stands in.
struct Planes {
  // Y is width * height bytes; Cr follows it and Cb follows Cr, each (width / 2) * (height / 2)
  // bytes.
  const uint8_t* y;
  const uint8_t* p1;  // Cr
  const uint8_t* p2;  // Cb
  int cw, ch;         // chroma plane size
  static constexpr uint8_t kNeutral = 128;

  Planes(const uint8_t* picture, int width, int height)
      : y(picture),
        p1(picture + static_cast<size_t>(width) * height),
        p2(p1 + static_cast<size_t>(width / 2) * (height / 2)),
        cw(width / 2),
        ch(height / 2) {}

  // A width or height of 1 makes that chroma side 0, so the row is the single neutral byte.
  const uint8_t* Row1(int cy) const {
    return cw && ch ? p1 + static_cast<size_t>(cy) * cw : &kNeutral;
  }
  const uint8_t* Row2(int cy) const {
    return cw && ch ? p2 + static_cast<size_t>(cy) * cw : &kNeutral;
  }
};

inline void PutPixel(const YuvTables& t, uint8_t yv, uint8_t p1, uint8_t p2, uint8_t* out) {
  const int32_t y = t.tY[yv];
  // Memory order B, G, R, X: Cb drives blue, Cr red.
  out[0] = t.Clip(y + t.tB[p2]);
  out[1] = t.Clip(y - t.tG1[p1] - t.tG2[p2]);
  out[2] = t.Clip(y + t.tR[p1]);
  out[3] = 0;
}

// Pixels [x0, width) of one row, by table.
void ScalarRow(const YuvTables& t, const uint8_t* yrow, const uint8_t* c1, const uint8_t* c2,
               int cw, uint8_t* out, int x0, int width) {
  // Odd widths reuse the last chroma column: for width 5, cw is 2, and x = 4 gives 4 / 2 = 2,
  // which is clamped to 1.
  const int last = cw > 0 ? cw - 1 : 0;
  for (int x = x0; x < width; ++x) {
    const int cx = cw > 0 ? std::min(x / 2, last) : 0;
    PutPixel(t, yrow[x], c1[cx], c2[cx], out + 4 * x);
  }
}

__attribute__((target("avx2"))) inline __m256i Clamp255(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The same sums as the tables, eight pixels at a time, for pixels [0, n) of one or two rows
// sharing chroma; n is a multiple of 8 and within the chroma row.
__attribute__((target("avx2"))) void Avx2Rows(const uint8_t* y0, const uint8_t* y1,
                                              const uint8_t* c1, const uint8_t* c2, uint8_t* o0,
                                              uint8_t* o1, int n) {
  // The sums are shifted right by 16 below, so these factors carry 16 fractional bits.
  const __m256i k16 = _mm256_set1_epi32(16), k128 = _mm256_set1_epi32(128);
  const __m256i kY = _mm256_set1_epi32(76309), kR = _mm256_set1_epi32(104597);
  const __m256i kG1 = _mm256_set1_epi32(53279), kG2 = _mm256_set1_epi32(25675);
  const __m256i kB = _mm256_set1_epi32(132201);
  for (int x = 0; x < n; x += 8) {
    int32_t v4, u4;
    // Four chroma bytes serve eight pixels; memcpy reads them without any alignment requirement.
    std::memcpy(&v4, c1 + x / 2, 4);
    std::memcpy(&u4, c2 + x / 2, 4);
    __m128i v = _mm_cvtsi32_si128(v4), u = _mm_cvtsi32_si128(u4);
    // The bytes become c0 c0 c1 c1 c2 c2 c3 c3, and cvtepu8_epi32 widens those eight bytes into
    // eight 32-bit lanes.
    v = _mm_unpacklo_epi8(v, v);  // each chroma sample serves two columns
    u = _mm_unpacklo_epi8(u, u);
    const __m256i vv = _mm256_sub_epi32(_mm256_cvtepu8_epi32(v), k128);
    const __m256i uu = _mm256_sub_epi32(_mm256_cvtepu8_epi32(u), k128);
    const __m256i r_add = _mm256_mullo_epi32(vv, kR);
    const __m256i g_sub1 = _mm256_mullo_epi32(vv, kG1);
    const __m256i g_sub2 = _mm256_mullo_epi32(uu, kG2);
    const __m256i b_add = _mm256_mullo_epi32(uu, kB);
    const uint8_t* ys[2] = {y0, y1};
    uint8_t* os[2] = {o0, o1};
    for (int k = 0; k < 2; ++k) {
      // The second row is null on the last row of an odd height.
      if (!ys[k]) continue;
      const __m128i yb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys[k] + x));
      const __m256i yy = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(yb), k16), kY);
      const __m256i r = Clamp255(_mm256_srai_epi32(_mm256_add_epi32(yy, r_add), 16));
      const __m256i g =
          Clamp255(_mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(yy, g_sub1), g_sub2), 16));
      const __m256i b = Clamp255(_mm256_srai_epi32(_mm256_add_epi32(yy, b_add), 16));
      // Clamped values fit in 8 bits, so the lane becomes B in the low byte, then G, then R, with
      // a zero top byte, matching PutPixel's memory order.
      const __m256i px =
          _mm256_or_si256(b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(os[k] + 4 * x), px);
    }
  }
}

bool HaveAvx2() {
  // The CPU is queried once; the static's initialization is thread-safe.
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

void Convert(const uint8_t* picture, int width, int height, uint8_t* out, int pitch, bool fast) {
  if (!picture || !out || width <= 0 || height <= 0) return;
  const YuvTables& t = YuvTables::Get();
  const Planes pl(picture, width, height);
  // The vector form covers whole groups of 8 columns that have a chroma sample of their own.
  const int vec = (fast && pl.cw > 0 && pl.ch > 0) ? std::min(width, 2 * pl.cw) / 8 * 8 : 0;
  for (int y = 0; y < height; y += 2) {
    // Odd heights reuse the last chroma row: for height 5, ch is 2, and y = 4 gives 2, which is
    // clamped to 1.
    const int cy = pl.ch > 0 ? std::min(y / 2, pl.ch - 1) : 0;
    const uint8_t* c1 = pl.Row1(cy);
    const uint8_t* c2 = pl.Row2(cy);
    const bool second = y + 1 < height;
    const uint8_t* y0 = pl.y + static_cast<size_t>(y) * width;
    const uint8_t* y1 = second ? y0 + width : nullptr;
    uint8_t* o0 = out + static_cast<size_t>(y) * pitch;
    uint8_t* o1 = second ? o0 + pitch : nullptr;
    if (vec > 0) Avx2Rows(y0, y1, c1, c2, o0, o1, vec);
    // ScalarRow starts where the vector form stopped, at column 0 when vec is 0.
    ScalarRow(t, y0, c1, c2, pl.cw, o0, vec, width);
    if (second) ScalarRow(t, y1, c1, c2, pl.cw, o1, vec, width);
  }
}

// BMP header fields are little-endian.
void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

DDrawRenderer::DDrawRenderer() { YuvTables::Get(); }

DDrawRenderer::~DDrawRenderer() { releaseAll(); }

// Afterwards present returns early, because nothing is bound and source_ is null, until
// renderFrame binds again.
void DDrawRenderer::releaseAll() {
  // The binding stands for the display objects; the off-screen picture goes with them.
  offscreen.reset();
  overlay.reset();
  direct_ = false;
  yuv_ = false;
  source_ = nullptr;
  binding.Release();
  width_ = 0;
  height_ = 0;
  bytesPerPixel = 4;
}

// Chroma sides round down: a 5 by 3 picture needs 15 + 2 * 2 * 1 = 19 bytes.
size_t DDrawRenderer::pictureBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

int DDrawRenderer::renderFrame(VideoWindow* window, int width, int height, const uint8_t* picture,
                               size_t picture_bytes) {
  if (!picture || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      picture_bytes < pictureBytes(width, height))
    return 0;
  // This returns 0 for a hidden window as well as for a failed bind.
  if (!prepareSurfaces(window, width, height)) return 0;
  // A display that converts and scales by itself takes the decoded planes as they are (even
  // sizes only: its chroma planes are rounded up).
  source_ = picture;
  // Odd sizes fall back to conversion; present reads yuv_ to choose its path, and device() is
  // non-null whenever yuv_ is true.
  yuv_ = binding.device() && binding.device()->TakesYuv() && width % 2 == 0 && height % 2 == 0;
  if (yuv_) return 1;
  // A picture shown whole at the client area's own size is converted straight into what the
  // window shows; any other goes through the off-screen picture and is scaled once.
  Cuts cuts;
  {
    // The cuts are copied under the lock that adjustViewArea also takes.
    platform::os::MutexLock lock(settingsMutex);
    cuts = viewCuts;
  }
  const Rect source = sourceRect(width, height, viewAreaSet != 0, cuts);
  Rect dest{0, 0, destRect.Width(), destRect.Height()};
  if (keepAspect) dest = aspectRect(dest, source.Width(), source.Height());
  direct_ = false;
  // For example, a 1280 by 720 picture in a 1280 by 720 client area with keepAspect on: aspectRect
  // gets equal ratios and bars of 0, so the path is direct.
  if (source == Rect{0, 0, width, height} && dest == Rect{0, 0, width, height} &&
      destRect.Width() == width && destRect.Height() == height) {
    // With no target, the picture goes through the off-screen canvas instead.
    if (Canvas* target = binding.Target()) {
      convertYuv(picture, width, height, target->data(), target->pitch());
      direct_ = true;
      return 1;
    }
  }
  // The off-screen canvas is kept between frames; prepareSurfaces drops it on a new bind or a size
  // change.
  if (!offscreen) {
    try {
      offscreen = std::make_unique<Canvas>(width, height);
    } catch (const std::bad_alloc&) {
      releaseAll();
      return 0;
    }
  }
  convertYuv(picture, width, height, offscreen->data(), offscreen->pitch());
  return 1;
}

int DDrawRenderer::prepareSurfaces(VideoWindow* window, int width, int height) {
  platform::media::WindowBinding::Changes changes;
  const bool bound = binding.Bind(window, width, height, &changes);
  // After a move, the bars or cut-off areas must be repainted by the window.
  if (changes.moved && (keepAspect || viewAreaSet)) window->Invalidate();
  // present consumes this flag and invalidates the window once.
  if (changes.resized && keepAspect) repaintPending = 1;
  if (!bound) {
    // A hidden window changes nothing; a failure has dropped the objects.
    if (!binding.bound()) releaseAll();
    return 0;
  }
  width_ = width;
  height_ = height;
  // destRect is taken from the binding only when the window has moved.
  if (changes.moved) destRect = binding.rect();
  // The off-screen picture is made when a picture needs it, at the picture's size.
  if (changes.prepared ||
      (offscreen && (offscreen->width() != width || offscreen->height() != height)))
    offscreen.reset();
  return 1;
}

void DDrawRenderer::convertYuv(const uint8_t* picture, int width, int height, uint8_t* out,
                               int pitch) {
  // AVX2 is used when the CPU has it; convertYuvScalar always takes the table path.
  Convert(picture, width, height, out, pitch, HaveAvx2());
}

void DDrawRenderer::convertYuvScalar(const uint8_t* picture, int width, int height, uint8_t* out,
                                     int pitch) {
  Convert(picture, width, height, out, pitch, false);
}

// Each cut applies only when it is positive and smaller than the side as cut so far: for width
// 100, left 30 leaves 70, and then right 80 is ignored because 80 is not below 70.
Rect DDrawRenderer::sourceRect(int width, int height, bool view_area_set, const Cuts& c) {
  Rect s{0, 0, width, height};
  if (!view_area_set) return s;
  if (c.left > 0 && c.left < s.Width()) s.left += c.left;
  if (c.right > 0 && c.right < s.Width()) s.right -= c.right;
  if (c.top > 0 && c.top < s.Height()) s.top += c.top;
  if (c.bottom > 0 && c.bottom < s.Height()) s.bottom -= c.bottom;
  return s;
}

Rect DDrawRenderer::aspectRect(Rect d, int sw, int sh) {
  const int64_t dw = d.Width(), dh = d.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return d;
  // The destination is taller than the source's ratio, so the bars go top and bottom: for 800 by
  // 600 and a 1280 by 720 source, used = 800 * 720 / 1280 = 450 and bar = 75. The 64-bit products
  // keep large sides from overflowing.
  if (dh * sw > dw * sh) {
    const int used = static_cast<int>(dw * sh / sw);
    const int bar = static_cast<int>((dh - used) / 2);
    d.top += bar;
    d.bottom -= bar;
  } else {
    const int used = static_cast<int>(dh * sw / sh);
    const int bar = static_cast<int>((dw - used) / 2);
    d.left += bar;
    d.right -= bar;
  }
  return d;
}

std::optional<OsdState::FontSize> DDrawRenderer::osdFontSize(int picture_width, int dest_width) {
  // A big picture shrunk into a small window would make the item's size unreadable.
  if (picture_width > 1000 && dest_width < 700) return OsdState::FontSize{36, 17};
  return std::nullopt;
}

void DDrawRenderer::present() {
  if (yuv_) {
    presentYuv();
    return;
  }
  Canvas* picture = direct_ ? binding.target() : offscreen.get();
  if (!binding.bound() || !picture) return;
  // exchange clears the flag as it reads it, so each request invalidates the window once.
  if (repaintPending.exchange(0)) binding.window()->Invalidate();
  // The snapshot is served before mirroring and texts are applied; on the direct path, Mirror and
  // drawOsd change the window's target itself.
  serveSnapshot(*picture);

  Cuts cuts;
  {
    platform::os::MutexLock lock(settingsMutex);
    cuts = viewCuts;
  }
  const Rect source = sourceRect(width_, height_, viewAreaSet != 0, cuts);
  Rect dest{0, 0, destRect.Width(), destRect.Height()};
  if (keepAspect) dest = aspectRect(dest, source.Width(), source.Height());
  picture->Mirror(effect);
  drawOsd(*picture, source, dest);
  if (!direct_) {
    Canvas* target = binding.Target();
    if (!target) {
      releaseAll();
      return;
    }
    // Black around the picture, as the window's own background painting would leave it.
    const int tw = target->width(), th = target->height();
    // Four bands outside dest: above it, below it, left of it and right of it.
    target->FillRect({0, 0, tw, dest.top}, 0, 0, 0);
    target->FillRect({0, dest.bottom, tw, th}, 0, 0, 0);
    target->FillRect({0, dest.top, dest.left, dest.bottom}, 0, 0, 0);
    target->FillRect({dest.right, dest.top, tw, dest.bottom}, 0, 0, 0);
    target->StretchFrom(*picture, source, dest);
  }
  // A failed present drops everything; the next renderFrame binds again.
  if (!binding.PresentTarget()) releaseAll();
}

void DDrawRenderer::presentYuv() {
  if (!binding.bound() || !source_) return;
  if (repaintPending.exchange(0)) binding.window()->Invalidate();
  const int w = width_, h = height_;
  // A snapshot is the picture as decoded, converted only when one is asked for.
  if (snapshot.Pending()) {
    if (!offscreen || offscreen->width() != w || offscreen->height() != h) {
      try {
        offscreen = std::make_unique<Canvas>(w, h);
      } catch (const std::bad_alloc&) {
        releaseAll();
        return;
      }
    }
    convertYuv(source_, w, h, offscreen->data(), offscreen->pitch());
    serveSnapshot(*offscreen);
  }
  Cuts cuts;
  {
    platform::os::MutexLock lock(settingsMutex);
    cuts = viewCuts;
  }
  const bool texts = osd.anyActive();
  const Rect source = sourceRect(w, h, viewAreaSet != 0, cuts);
  Rect dest{0, 0, destRect.Width(), destRect.Height()};
  if (keepAspect) dest = aspectRect(dest, source.Width(), source.Height());
  // The texts on a picture of their own, laid over the decoded one by the display.
  if (texts) {
    if (!overlay || overlay->width() != w || overlay->height() != h) {
      overlay.reset();
      overlay = std::make_unique<Canvas>(w, h);
    } else {
      // Clearing each frame removes the previous texts.
      overlay->FillRect({0, 0, w, h}, 0, 0, 0);
    }
    drawOsd(*overlay, source, dest);
  }
  platform::media::YuvPicture planes;
  planes.y = source_;
  // The decoder's order: Y, then Cr, then Cb.
  planes.cr = source_ + static_cast<size_t>(w) * h;
  planes.cb = planes.cr + static_cast<size_t>(w / 2) * (h / 2);
  planes.width = w;
  planes.height = h;
  planes.yPitch = w;
  planes.cPitch = w / 2;
  if (!binding.device()->PresentYuv(planes, source, dest, effect, texts ? overlay.get() : nullptr))
    releaseAll();
}

void DDrawRenderer::drawOsd(Canvas& picture, const Rect& source, const Rect& dest) {
  // Placed in the part of the picture shown, measured from the picture's top left corner.
  osd.draw(picture, source.Width(), source.Height(), OsdState::Time::kNow,
           osdFontSize(width_, dest.Width()));
}

// Once set, the cuts apply to every later frame, and the repaint clears areas that are no longer
// covered.
void DDrawRenderer::adjustViewArea(int left, int right, int top, int bottom) {
  {
    platform::os::MutexLock lock(settingsMutex);
    viewCuts = Cuts{left, top, right, bottom};
  }
  viewAreaSet = 1;
  repaintPending = 1;
}

void DDrawRenderer::renderActualProportion(int flag) {
  keepAspect = flag;
  repaintPending = 1;
}

void DDrawRenderer::setRenderEffect(int code) { effect = code; }

int DDrawRenderer::setOsdString(int index, const OsdItem& item) { return osd.set(index, item); }

int DDrawRenderer::removeOsdstring(int index) { return osd.remove(index); }

void DDrawRenderer::setTimeSource(std::function<platform::os::LocalTime()> now) {
  osd.setTimeSource(std::move(now));
}

std::vector<uint8_t> DDrawRenderer::bitmapBytes(const Canvas& picture) {
  const int w = picture.width(), h = picture.height();
  const size_t image = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> b(kBitmapHeaderBytes + image, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, static_cast<uint32_t>(image + kBitmapHeaderBytes));
  PutU32(b, 10, kBitmapHeaderBytes);
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<uint32_t>(w));
  // Rows are copied last first below to match the positive height; at 4 bytes per pixel, rows need
  // no padding.
  PutU32(b, 22, static_cast<uint32_t>(h));  // positive: rows run bottom-up
  PutU16(b, 26, 1);
  PutU16(b, 28, 32);
  PutU32(b, 30, 0);
  PutU32(b, 34, static_cast<uint32_t>(image));
  uint8_t* out = b.data() + kBitmapHeaderBytes;
  for (int row = h - 1; row >= 0; --row) {
    std::memcpy(out, picture.Row(row), static_cast<size_t>(w) * 4);
    out += static_cast<size_t>(w) * 4;
  }
  return b;
}

void DDrawRenderer::serveSnapshot(const Canvas& picture) {
  // The function is given the picture by reference, so the picture must outlive the call.
  snapshot.Serve([&picture] { return bitmapBytes(picture); });
}

bool DDrawRenderer::snapshotPending() { return snapshot.Pending(); }

DDrawRenderer::SnapshotResult DDrawRenderer::requestSnapshot(const std::string& path,
                                                             int timeout_ms) {
  return snapshot.RequestFile(path, timeout_ms);
}

DDrawRenderer::SnapshotResult DDrawRenderer::requestSnapshotBuf(uint8_t* buffer, size_t capacity,
                                                                int timeout_ms) {
  return snapshot.RequestBuffer(buffer, capacity, timeout_ms);
}
