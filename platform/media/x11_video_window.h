// x11_video_window.h
//
// An X11 window as a VideoWindow, drawn into over an X connection of its own: a host's native
// window handed in (Open), or a top-level window the wrapper makes and owns (Create). Pictures
// are composed in a back buffer of the window's client size that the X server reads
// through shared memory (MIT-SHM; plain image requests where the server cannot share memory,
// as on a remote display), so a picture crosses to the server once and nothing is scaled
// twice.
//
// A host's window stays the host's. Its size, position, mapping and end are followed through
// its structure events on the wrapper's own connection, so a resize is seen at the next picture
// and a window that the host destroys is dropped: from then on nothing is drawn and no request
// reaches it. A window of the wrapper's own is followed the same way, so another client (a
// desktop's close) may destroy it too; it also tells when its user asks to close it and when
// it needs painting again, and can be asked to cover the whole screen. X errors come back on
// the wrapper's connection as values; none reaches the process's Xlib error handler, so none
// can end the host, and the wrapper never installs a handler of its own.
//
// Threads: thread-safe; the player's decode thread draws while the host may read the state.
// A device made by CreateDevice must not outlive its window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/canvas.h"
#include "platform/media/video_window.h"
#include "platform/os/mutex.h"

namespace platform::media {

class X11VideoWindow : public VideoWindow {
 public:
  // Wraps the window `id` of the display DISPLAY names; null (and `error` set) when there is no
  // display, no such window, or its pixels are not 24-bit true colour.
  static std::unique_ptr<X11VideoWindow> Open(uintptr_t id, std::string* error = nullptr);
  // Makes and maps a top-level window of the wrapper's own at `rect` (root coordinates), with
  // `title` (UTF-8) and a close button; `full_screen` asks for it to cover the screen, above
  // all others, from the start. Null (and `error` set) when there is no X11 display or its
  // screen is not 24-bit true colour. The window goes with the wrapper.
  static std::unique_ptr<X11VideoWindow> Create(const std::string& title, Rect rect,
                                                bool full_screen, std::string* error = nullptr);
  ~X11VideoWindow() override;
  X11VideoWindow(const X11VideoWindow&) = delete;
  X11VideoWindow& operator=(const X11VideoWindow&) = delete;

  // Mapped and not destroyed.
  bool IsVisible() const override;
  // The client area at the window's place in its parent; false once the window is gone.
  bool GetScreenRect(Rect* rect) const override;
  // Every picture covers the whole client area, so there is nothing to erase.
  void Invalidate() override {}
  std::unique_ptr<VideoDevice> CreateDevice() override;

  // True once the host destroyed the window (or the connection to the server broke).
  bool gone() const;
  // True when pictures reach the server through shared memory.
  bool sharedMemory() const;
  uintptr_t id() const { return window_; }
  // Pictures put on the window so far.
  int presents() const;
  // True (once) when the server lost part of the window's content since the last call.
  bool TakeExposed();

  // For a window of the wrapper's own (nothing happens on a host's):
  // Moves and sizes it to `rect` (root coordinates), as its user would.
  void MoveTo(Rect rect);
  // Covers the whole screen above all other windows, or gives that up again. Under a window
  // manager this is asked of it (the desktop's full-screen and above states), so the window
  // loses its frame, and gives back the place and size it had when that is given up; without
  // one the window is put there itself, and where it goes back to is the caller's (MoveTo).
  void SetFullScreen(bool full_screen);
  // True when a window manager that speaks the desktop's conventions manages the window.
  bool Managed() const;
  // True (once) when its user asked to close it since the last call.
  bool TakeCloseRequest();
  // Its client area in root coordinates (a round trip); false once it is gone.
  bool PlaceOnScreen(Rect* rect) const;
  // The size of the screen the window is on.
  bool ScreenSize(int* width, int* height) const;
  bool own() const { return own_; }

 private:
  friend class X11VideoDevice;
  X11VideoWindow() = default;
  struct Connection;

  // The drawing context and the way pictures reach the server (shared memory or not).
  void SetUpDrawing();
  static void InternAtoms(Connection& x);
  // True when a window manager that speaks the desktop's conventions runs.
  bool WindowManagerLocked() const REQUIRES(mutex_);
  // Reads the window's queued events and errors.
  void PollLocked() const REQUIRES(mutex_);
  // The back buffer sized width x height, made anew when it grows.
  Canvas* BackbufferLocked(int width, int height) REQUIRES(mutex_);
  // Puts `area` of the back buffer at the same place in the window and waits until the server
  // has read it; false when the window is gone.
  bool ShowLocked(Rect area) REQUIRES(mutex_);
  bool PutCanvasLocked(const Canvas& picture, Rect src, int dst_x, int dst_y) REQUIRES(mutex_);
  void FreeSegmentLocked() REQUIRES(mutex_);

  mutable platform::os::Mutex mutex_;
  std::unique_ptr<Connection> x_;
  uint32_t window_ = 0;
  mutable Rect rect_ GUARDED_BY(mutex_);
  mutable bool mapped_ GUARDED_BY(mutex_) = false;
  mutable bool gone_ GUARDED_BY(mutex_) = false;
  bool own_ = false;                     // made by Create; destroyed with the wrapper
  // Its user asked to close it (own windows).
  mutable bool closeRequested_ GUARDED_BY(mutex_) = false;
  // Content lost, to be painted again.
  mutable bool exposed_ GUARDED_BY(mutex_) = false;
  uint8_t depth_ = 24;
  bool shmAvailable_ = false;
  uint32_t segment_ GUARDED_BY(mutex_) = 0;  // 0: none attached
  uint8_t* shmPixels_ GUARDED_BY(mutex_) = nullptr;
  size_t shmBytes_ GUARDED_BY(mutex_) = 0;
  // Over shmPixels_, or its own pixels without shared memory.
  Canvas back_ GUARDED_BY(mutex_);
  int presents_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::media
