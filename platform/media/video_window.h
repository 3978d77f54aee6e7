// video_window.h
//
// Where the player's pictures are shown. A VideoWindow is the window the host hands the player;
// a VideoDevice is what the renderer makes for one window to draw into it (the display objects
// and the clipping to that window). The renderer keeps its off-screen picture in memory as a
// Canvas and gives the device a part of it to show, scaled, in a screen rectangle.
//
// Two kinds of window: SdlVideoWindow (a window of its own, or a native X11 window handed in by
// the host) and HeadlessVideoWindow (canvas.h), for tests and wherever there is no display.
//
// Threads: a device is made, used and destroyed on one thread at a time (the renderer's caller
// holds the player's render lock). Window queries may come from that thread too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace platform::media {

class Canvas;
class VideoWindow;

// A rectangle; right and bottom are one past the last column and row.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// A decoded picture as planes: luma of width x height, then the two chroma planes of half that
// each way.
struct YuvPicture {
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  int width = 0;
  int height = 0;
  int yPitch = 0;
  int cPitch = 0;
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  // Binds the device to `window`, so presents land in it and are clipped to it.
  virtual bool AttachClipper(VideoWindow& window) = 0;
  // Prepares for off-screen pictures of this size.
  virtual bool PrepareOffscreen(int width, int height) = 0;
  // Shows `src_rect` of `offscreen` scaled into `dest_screen` (screen coordinates). False when
  // the display refused; the caller then makes the device again.
  virtual bool Present(const Canvas& offscreen, Rect src_rect, Rect dest_screen) = 0;
  // A picture of the window's client size (width x height) that ShowBackbuffer puts on the
  // window as it is, so the caller composes straight into what the display reads; null when
  // the device has none (the caller then composes in memory of its own and calls Present). Its
  // pixels are not kept from one picture to the next.
  virtual Canvas* Backbuffer(int /*width*/, int /*height*/) { return nullptr; }
  // Shows `area` (client coordinates) of the back buffer at the same place. False when the
  // display refused.
  virtual bool ShowBackbuffer(Rect /*area*/) { return false; }
  // True when the display converts and scales decoded planes itself (an accelerated renderer);
  // PresentYuv is offered then.
  virtual bool TakesYuv() const { return false; }
  // Shows `src_rect` of `picture` scaled into `dest` (client coordinates), mirrored as `effect`
  // says (1 left-right, 2 up-down, 3 both), black around it. `overlay`, when given, is a
  // picture of the same size laid over it through the same rectangles, its black pixels
  // letting the picture through (the on-screen texts). False when not offered or refused.
  virtual bool PresentYuv(const YuvPicture& /*picture*/, Rect /*src_rect*/, Rect /*dest*/,
                          int /*effect*/, const Canvas* /*overlay*/) {
    return false;
  }
};

// Whether players hand decoded planes to SDL's accelerated renderer instead of converting them
// in software. ZELVIO_RENDERER=accelerated or =software decides; otherwise only where SDL
// offers an accelerated renderer that is not a software rasterizer behind a GL interface
// (Mesa's llvmpipe, softpipe or swrast, as on a virtual display), probed once a process.
bool AcceleratedRendererWanted();

// Frees what SDL keeps for the calling thread (its error text, its current GL window and
// context). SDL frees this by itself only for threads it made, so a thread of ours that drew
// through SDL calls it before it ends.
void EndDrawingThread();

class VideoWindow {
 public:
  virtual ~VideoWindow() = default;
  virtual bool IsVisible() const = 0;
  // The window's client area in screen coordinates; false when it cannot be read.
  virtual bool GetScreenRect(Rect* rect) const = 0;
  // Asks for the whole window to be repainted, background first.
  virtual void Invalidate() = 0;
  // The display objects for drawing into this window; null on failure.
  virtual std::unique_ptr<VideoDevice> CreateDevice() = 0;
};

// A window shown through SDL2. Create it on the thread that runs the host's event loop.
// Destroying it unbinds the device made for it, which then refuses every present.
class SdlVideoWindow : public VideoWindow {
 public:
  ~SdlVideoWindow() override;
  SdlVideoWindow(const SdlVideoWindow&) = delete;
  SdlVideoWindow& operator=(const SdlVideoWindow&) = delete;

  // A window of its own, shown at once; null (and `error` set) when SDL cannot make one.
  static std::unique_ptr<SdlVideoWindow> Create(const std::string& title, int width, int height,
                                                std::string* error = nullptr);
  // Wraps an existing native (X11) window of the host; the host keeps owning it. Its size,
  // mapping and end are followed over a connection of the wrapper's own where the display is
  // X11 (SDL learns of a host's resizes only from events its host never pumps).
  static std::unique_ptr<SdlVideoWindow> CreateFrom(uintptr_t native_window,
                                                    std::string* error = nullptr);

  bool IsVisible() const override;
  bool GetScreenRect(Rect* rect) const override;
  void Invalidate() override;
  std::unique_ptr<VideoDevice> CreateDevice() override;

  void Hide();
  void Show();
  // Reads back what the last present drew, for checks; false when nothing was drawn.
  bool ReadBack(Canvas* out) const;

  ::SDL_Window* sdl_window() const { return window_; }

 private:
  friend class SdlVideoDevice;
  explicit SdlVideoWindow(::SDL_Window* window);

  // A host's window as the X server has it: what SDL's own records of it lag behind.
  bool SyncHostSize() const;

  ::SDL_Window* window_;
  class SdlVideoDevice* device_ = nullptr;      // the live device, not owned
  std::unique_ptr<class X11VideoWindow> host_;  // a host's window followed; null for our own
};

}  // namespace platform::media
