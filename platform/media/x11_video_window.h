// x11_video_window.h
//
// A host's native X11 window as a VideoWindow, drawn into over an X connection of its own:
// pictures are composed in a back buffer of the window's client size that the X server reads
// through shared memory (MIT-SHM; plain image requests where the server cannot share memory,
// as on a remote display), so a picture crosses to the server once and nothing is scaled
// twice.
//
// The window stays the host's. Its size, position, mapping and end are followed through its
// structure events on the wrapper's own connection, so a resize is seen at the next picture and
// a window that the host destroys is dropped: from then on nothing is drawn and no request
// reaches it. X errors come back on the wrapper's connection as values; none reaches the
// process's Xlib error handler, so none can end the host.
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

namespace platform::media {

class X11VideoWindow : public VideoWindow {
 public:
  // Wraps the window `id` of the display DISPLAY names; null (and `error` set) when there is no
  // display, no such window, or its pixels are not 24-bit true colour.
  static std::unique_ptr<X11VideoWindow> Open(uintptr_t id, std::string* error = nullptr);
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

 private:
  friend class X11VideoDevice;
  X11VideoWindow() = default;

  // Reads the window's queued events and errors; under mutex_.
  void PollLocked() const;
  // The back buffer sized width x height, made anew when it grows; under mutex_.
  Canvas* BackbufferLocked(int width, int height);
  // Puts `area` of the back buffer at the same place in the window and waits until the server
  // has read it; false when the window is gone.
  bool ShowLocked(Rect area);
  bool PutCanvasLocked(const Canvas& picture, Rect src, int dst_x, int dst_y);
  void FreeSegmentLocked();

  mutable std::mutex mutex_;
  struct Connection;
  std::unique_ptr<Connection> x_;
  uint32_t window_ = 0;
  mutable Rect rect_;
  mutable bool mapped_ = false;
  mutable bool gone_ = false;
  uint8_t depth_ = 24;
  bool shmAvailable_ = false;
  uint32_t segment_ = 0;  // 0: none attached
  uint8_t* shmPixels_ = nullptr;
  size_t shmBytes_ = 0;
  Canvas back_;  // over shmPixels_, or its own pixels without shared memory
  int presents_ = 0;
};

}  // namespace platform::media
