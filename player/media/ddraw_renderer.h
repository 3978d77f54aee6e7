// ddraw_renderer.h
//
// Draws the H.264 player's decoded pictures into its window. Each planar YUV 4:2:0 picture is
// converted in software into a 32-bit picture (B, G, R, X bytes), which may then be mirrored
// and get up to 16 lines of on-screen text before the chosen part of it is shown, scaled, in
// the window. A picture shown whole at the window's client size is converted straight into
// what the window shows (the binding's target); any other goes through an off-screen picture
// of its own size and is scaled once into the target. Where the display converts and scales
// by itself (an accelerated renderer, video_window.h), the decoded planes go to it as they are,
// the texts on a picture laid over them; a snapshot is converted only when one is asked for.
// On request the picture as decoded is saved as a 32-bit BMP, to a file or into a caller's
// buffer.
//
// States: no display objects (after construction or releaseAll) or objects held for one
// window, one window rectangle and one picture size. A moved or resized window makes all of
// them again, a new picture size only the off-screen picture, a new window only the binding to
// it. Any display failure drops back to no objects; a later frame makes them again.
//
// Threads: renderFrame and present run under the player's render lock (decode thread or the
// host's refresh). The settings (cuts, aspect, effect, OSD slots) may be changed from any
// thread. requestSnapshot* run on the caller's thread and meet present only through a locked
// hand-shake; the path is copied, and a caller's buffer is written only while its caller is
// still waiting, so a time-out never leaves a write into freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/font.h"
#include "platform/media/video_window.h"
#include "platform/media/window_binding.h"
#include "platform/os/clock.h"
#include "platform/os/mutex.h"
#include "player/media/osd_item.h"
#include "player/media/osd_state.h"
#include "player/media/snapshot_handshake.h"

using platform::media::Rect;

class DDrawRenderer {
 public:
  static constexpr int kBitmapHeaderBytes = 54;
  static constexpr int kMaxSide = 16384;  // larger pictures are refused
  static constexpr int kOsdBand = 34;     // rows of the top and bottom OSD bands
  static constexpr int kOsdHalfBand = 17;
  static constexpr OsdState::Layout kOsdLayout{kOsdBand, kOsdHalfBand};

  DDrawRenderer();
  ~DDrawRenderer();
  DDrawRenderer(const DDrawRenderer&) = delete;
  DDrawRenderer& operator=(const DDrawRenderer&) = delete;

  // Drops the display objects and forgets the window, its rectangle and the picture size.
  void releaseAll();

  // Makes the objects ready for `window` and the size, then converts `picture` (Y plane, then
  // the Cr plane, then the Cb plane; `picture_bytes` long) into the off-screen picture.
  // Returns 1, or 0 when the window is hidden or its objects cannot be made, or the picture is
  // smaller than its size says.
  int renderFrame(platform::media::VideoWindow* window, int width, int height,
                  const uint8_t* picture, size_t picture_bytes);

  // After a successful renderFrame: serves a pending snapshot, then shows the picture with cuts,
  // aspect, effect and OSD applied.
  void present();

  // Cuts in picture pixels, in the order left, right, top, bottom.
  void adjustViewArea(int left, int right, int top, int bottom);
  void renderActualProportion(int flag);
  // 0 none, 1 mirror left-right, 2 mirror up-down, 3 both.
  void setRenderEffect(int code);
  // Slot operations; 0 unless 0 <= index < 16.
  int setOsdString(int index, const OsdItem& item);
  int removeOsdstring(int index);

  using SnapshotResult = SnapshotHandshake::Result;
  // Asks for the next presented picture as a BMP file at `path`; refused while another
  // snapshot is pending. The file appears whole (written aside, then renamed).
  SnapshotResult requestSnapshot(const std::string& path, int timeout_ms = 200);
  // The same into `buffer`, which holds `capacity` bytes; a picture whose BMP would not fit
  // is not written.
  SnapshotResult requestSnapshotBuf(uint8_t* buffer, size_t capacity, int timeout_ms = 200);

  // True while a snapshot request waits to be served or is being written.
  bool snapshotPending();

  // The size the off-screen picture was made for (0 x 0 while none is held).
  int width() const { return width_.load(); }
  int height() const { return height_.load(); }

  // Where the local time of the OSD time text comes from (tests fix it).
  void setTimeSource(std::function<platform::os::LocalTime()> now);

  // ---- The arithmetic, open to tests and benchmarks. ----

  // Converts a picture of width x height (Y, then P1 = Cr, then P2 = Cb, each chroma plane
  // (width/2) x (height/2)) into B, G, R, X rows `pitch` bytes apart. Odd sizes: the last
  // column and row take the nearest chroma sample; nothing is written past width pixels a row.
  static void convertYuv(const uint8_t* picture, int width, int height, uint8_t* out, int pitch);
  // The same by table lookup, one pixel at a time: the reference the fast form must match.
  static void convertYuvScalar(const uint8_t* picture, int width, int height, uint8_t* out,
                               int pitch);
  // Bytes one picture of this size needs.
  static size_t pictureBytes(int width, int height);

  struct Cuts {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  // The part of a width x height picture shown, after cuts.
  static Rect sourceRect(int width, int height, bool view_area_set, const Cuts& cuts);
  // `dest` narrowed to the source's proportions, bars split evenly (integer arithmetic).
  static Rect aspectRect(Rect dest, int source_width, int source_height);
  // The font size every OSD item takes instead of its own, given the picture width and the
  // destination width; none when the items keep theirs.
  static std::optional<OsdState::FontSize> osdFontSize(int picture_width, int dest_width);
  // The 54-byte BMP header and bottom-up rows of a picture.
  static std::vector<uint8_t> bitmapBytes(const platform::media::Canvas& picture);

 private:
  int prepareSurfaces(platform::media::VideoWindow* window, int width, int height);
  void serveSnapshot(const platform::media::Canvas& picture);
  // present() for a display that takes the decoded planes.
  void presentYuv();
  void drawOsd(platform::media::Canvas& picture, const Rect& source, const Rect& dest);

  int bytesPerPixel = 4;

  SnapshotHandshake snapshot;

  std::atomic<int> width_{0};
  std::atomic<int> height_{0};

  std::atomic<int> viewAreaSet{0};
  platform::os::Mutex settingsMutex;  // the cuts, which the host changes while frames run
  Cuts viewCuts GUARDED_BY(settingsMutex);
  std::atomic<int> repaintPending{0};
  OsdState osd{kOsdLayout};  // the texts, under their own lock
  std::atomic<int> keepAspect{0};
  std::atomic<int> effect{0};

  platform::media::WindowBinding binding;              // the display objects for the play window
  std::unique_ptr<platform::media::Canvas> offscreen;  // a picture not drawn straight
  bool direct_ = false;              // the last picture went straight into the binding's target
  bool yuv_ = false;                 // the last picture goes to the display as decoded planes
  const uint8_t* source_ = nullptr;  // its planes: the caller's, valid until present()
  std::unique_ptr<platform::media::Canvas> overlay;  // the texts over decoded planes
  Rect destRect;  // the client area when last bound (screen coordinates)
};
