// video_view_dlg.h
//
// CVideoViewDlg, the view that fills the control: a one-pixel focus frame along its edge and,
// one pixel inside it, the status area, the window the players draw into, which shows the
// status text (yellow on black) while there is no picture. Clicks on it go to the owner as
// MessageNotify events; Enter and Escape never close it.
//
// The view draws into memory (the frame on its own surface, the status area as a headless
// window), so what it shows can be read back as one picture with Screen(). On a display it
// also has a real window (the host's, or one of its own), and Show() puts that picture on it
// when it changed; the control calls it on its own thread as long as the view lives. It moves
// with the control, or into a window of its own above all others (ShowMax), which opens over
// a host's window too and closes again when the view returns (ShowNormal). A window of the
// view's own follows its user: resized, the view takes its size; closed, it goes.
//
// Control's thread only, except the status window, which the players' threads draw into.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/canvas.h"
#include "platform/media/x11_video_window.h"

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
  // Above all other windows or not; a window of the view's own follows (on X11 it covers the
  // whole screen while above, the way the desktop shows a full-screen window).
  void SetTopmost(bool topmost);
  // The size of the display the view's own window is on; false without one.
  bool DisplaySize(int* width, int* height) const;

  // Gives the view a window on the display: the host's X11 window `parent`, or one of its own
  // when 0. False (and the view stays in memory only) when there is no display.
  bool OpenDisplayWindow(uint64_t parent);
  // Lets the display window go (the host's window stays the host's).
  void CloseDisplayWindow();
  // A window of the view's own above the host's window, for ShowMax; false without a display.
  // When the view's window is its own already, it stays, and its place on the screen is kept
  // for ReturnToNormalPlace.
  bool OpenPopupOverHost();
  // Puts the view's own window back to the place and size it had before it went full screen;
  // false (nothing done) when none was kept, as for a host's window, where the view goes back
  // onto the control.
  bool ReturnToNormalPlace();
  // Closes the window OpenPopupOverHost opened; the view draws into the host's window again.
  void ClosePopupOverHost();
  // Puts what the view shows on its display window, when it has one and something changed
  // since the last time (`force`: in any case).
  void Show(bool force = false);
  // Reads what the user did to a window of the view's own (on the control's thread): a resize
  // moves the view there, the close button, or another client destroying the window, closes
  // it (a popup over a host's window returns to the host's). True when the window was closed.
  bool HandleWindowEvents();
  bool HasDisplayWindow() const { return window_ != nullptr || x11_ != nullptr; }
  // The view's SDL window (its own, or SDL's wrapper of the host's where the view cannot draw
  // into the host's window directly); null otherwise.
  platform::media::SdlVideoWindow* displayWindow() { return window_.get(); }
  // The X11 id of the window the view shows in now, or 0.
  uintptr_t displayWindowId() const;
  // True while the view shows in a window of its own opened over the host's.
  bool popupOverHost() const { return hostX11_ != nullptr || hostWindow_ != nullptr; }

  platform::media::HeadlessVideoWindow& statusWindow() { return status_; }
  const platform::media::Rect& rect() const { return rect_; }
  const std::string& statusText() const { return statusText_; }
  bool focused() const { return focused_ != 0; }
  // What the view shows now: the frame with the status area inside it.
  platform::media::Canvas Screen() const;

 private:
  bool HandleX11WindowEvents();
  // The view's own window closed or destroyed: a popup returns to the host's window, else the
  // view has no display window any more.
  void LoseOwnWindow();
  // OnSize, moving a window of the view's own only when `move_window`.
  void Resize(platform::media::Rect rect, bool move_window);
  // The user gave the view's own window this place and size.
  void TakeUserSize(platform::media::Rect now);

  CZelvioCtrl* owner_;  // not owned; outlives the view
  int focused_ = 0;
  bool ready_ = false;
  std::string statusText_;
  Style style_ = Style::kChild;
  bool topmost_ = false;
  platform::media::Rect rect_;
  platform::media::Canvas frame_;  // the view's own surface, where the frame is drawn
  platform::media::HeadlessVideoWindow status_;
  // The window the view is shown in, drawn into through x11_ where the display is X11 (shared
  // memory, the window's real size), else through SDL's window_.
  std::unique_ptr<platform::media::SdlVideoWindow> window_;
  std::unique_ptr<platform::media::X11VideoWindow> x11_;
  bool ownWindow_ = false;  // the window is the view's own, not the host's
  // Where the view's own window was before it went full screen.
  std::optional<platform::media::Rect> normalPlace_;
  uint64_t parent_ = 0;  // the host's window, or 0
  // The host's window while a popup of the view's own is shown over it.
  std::unique_ptr<platform::media::SdlVideoWindow> hostWindow_;
  std::unique_ptr<platform::media::X11VideoWindow> hostX11_;
  std::unique_ptr<platform::media::VideoDevice> device_;
  // What was last put on the display: the status window's present count and the frame's
  // changes, so an unchanged view is not sent again.
  int shownPresents_ = -1;
  bool frameChanged_ = true;
};

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t max_bytes);

}  // namespace zelvio
