// video_view_dlg.h
//
// CVideoViewDlg, the view that fills the control: a one-pixel focus frame along its edge and,
// one pixel inside it, the status area, the window the players draw into, which shows the
// status text (yellow on black) while there is no picture. Clicks on it go to the owner as
// MessageNotify events; Enter and Escape never close it.
//
// The view draws into memory (the frame on its own surface, the status area as a headless
// window), so what it shows can be read back as one picture with Screen(). On a display it
// also has a real window (the host's, or one of its own), and Show() puts that picture on it;
// the control calls it on its own thread as long as the view lives. It moves with the control,
// or into a window of its own above all others (ShowMax).
//
// Control's thread only, except the status window, which the players' threads draw into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/media/canvas.h"

namespace zelvio {

class CZelvioCtrl;

class CVideoViewDlg {
 public:
  // Where a view is: inside the control (a child) or in a window of its own (a popup).
  enum class Style { kChild, kPopup };

  CVideoViewDlg(CZelvioCtrl* owner, platform::media::Rect rect);
  CVideoViewDlg(const CVideoViewDlg&) = delete;
  CVideoViewDlg& operator=(const CVideoViewDlg&) = delete;

  // Set by the control right after making the view: from then on a resize moves the status
  // area.
  void setReady() { ready_ = true; }

  // The frame red (non-zero) or grey, drawn at once.
  void drawFocusFrame(int flag);
  // Keeps `text` (UTF-8, at most 255 bytes, cut on a whole character) and shows it.
  void setStatusText(std::string_view text);
  // Black over the status area, then the status text when there is one.
  void paintStatus();
  // The whole view: the frame, then the owner's picture or status.
  void OnPaint();
  // Moves and sizes the view (screen coordinates); the status area follows one pixel inside.
  void OnSize(platform::media::Rect rect);
  // A button press or double-click at the view: the frame turns red and the owner fires
  // MessageNotify (0, 0) or (1, 0).
  void OnButtonDown();
  void OnLButtonDblClk();
  // True when the key is swallowed before the view's own key handling (Enter, Escape).
  static bool PreTranslateKey(uint32_t key_sym);

  void SetStyle(Style style) { style_ = style; }
  Style style() const { return style_; }
  bool topmost() const { return topmost_; }
  // Above all other windows or not; a window of the view's own follows.
  void SetTopmost(bool topmost);
  // The size of the display the view's own window is on; false without one.
  bool DisplaySize(int* width, int* height) const;

  // Gives the view a window on the display: the host's X11 window `parent`, or one of its own
  // when 0. False (and the view stays in memory only) when there is no display.
  bool OpenDisplayWindow(uint64_t parent);
  // Lets the display window go (the host's window stays the host's).
  void CloseDisplayWindow();
  // Puts what the view shows on its display window, when it has one.
  void Show();
  bool HasDisplayWindow() const { return window_ != nullptr; }
  platform::media::SdlVideoWindow* displayWindow() { return window_.get(); }

  platform::media::HeadlessVideoWindow& statusWindow() { return status_; }
  const platform::media::Rect& rect() const { return rect_; }
  const std::string& statusText() const { return statusText_; }
  bool focused() const { return focused_ != 0; }
  // What the view shows now: the frame with the status area inside it.
  platform::media::Canvas Screen() const;

 private:
  CZelvioCtrl* owner_;  // not owned; outlives the view
  int focused_ = 0;
  bool ready_ = false;
  std::string statusText_;
  Style style_ = Style::kChild;
  bool topmost_ = false;
  platform::media::Rect rect_;
  platform::media::Canvas frame_;  // the view's own surface, where the frame is drawn
  platform::media::HeadlessVideoWindow status_;
  std::unique_ptr<platform::media::SdlVideoWindow> window_;
  bool ownWindow_ = false;  // window_ is the view's own, not the host's
  std::unique_ptr<platform::media::VideoDevice> device_;
};

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t max_bytes);

}  // namespace zelvio
