#include "player/control/video_view_dlg.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/media/font.h"
#include "player/control/zelvio_ctrl.h"

namespace zelvio {

using platform::media::Canvas;
using platform::media::Rect;

namespace {

constexpr size_t kStatusTextBytes = 255;
// The dialog's font, 8 points at the usual 96 dots per inch.
constexpr int kStatusFontHeight = 13;
constexpr uint32_t kKeyReturn = 0xff0d;
constexpr uint32_t kKeyKpEnter = 0xff8d;
constexpr uint32_t kKeyEscape = 0xff1b;

Rect Inside(Rect r) {
  return {r.left + 1, r.top + 1, std::max(r.left + 1, r.right - 1),
          std::max(r.top + 1, r.bottom - 1)};
}

}  // namespace

std::string CutUtf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  size_t n = max_bytes;
  // Back off continuation bytes so the cut falls before a character's first byte.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

CVideoViewDlg::CVideoViewDlg(CZelvioCtrl* owner, Rect rect)
    : owner_(owner), rect_(rect), frame_(rect.Width(), rect.Height()), status_(Inside(rect)) {}

void CVideoViewDlg::drawFocusFrame(int flag) {
  focused_ = flag;
  frameChanged_ = true;
  const int w = frame_.width();
  const int h = frame_.height();
  const uint8_t r = flag ? 255 : 0xAC;
  const uint8_t g = flag ? 0 : 0xAC;
  const uint8_t b = flag ? 0 : 0xAC;
  frame_.FillRect({0, 0, w, 1}, r, g, b);
  frame_.FillRect({0, h - 1, w, h}, r, g, b);
  frame_.FillRect({0, 0, 1, h}, r, g, b);
  frame_.FillRect({w - 1, 0, w, h}, r, g, b);
}

void CVideoViewDlg::setStatusText(std::string_view text) {
  statusText_ = CutUtf8(text.substr(0, std::min(text.find('\0'), text.size())), kStatusTextBytes);
  paintStatus();
}

void CVideoViewDlg::paintStatus() {
  Rect area;
  status_.GetScreenRect(&area);
  Canvas surface(area.Width(), area.Height());  // black
  if (!statusText_.empty()) {
    const int top = std::max(0, (area.Height() - kStatusFontHeight) / 2);
    platform::media::DrawText(surface, {"", kStatusFontHeight, 0}, statusText_,
                              {0, top, area.Width(), area.Height()},
                              platform::media::TextAlign::kCenter, 255, 255, 0);
  }
  auto device = status_.CreateDevice();
  if (device) device->Present(surface, {0, 0, area.Width(), area.Height()}, area);
}

void CVideoViewDlg::OnPaint() {
  drawFocusFrame(focused_);
  owner_->paintView();
}

void CVideoViewDlg::OnSize(Rect rect) { Resize(rect, true); }

bool CVideoViewDlg::ReturnToNormalPlace() {
  if (!normalPlace_ || popupOverHost() || !x11_ || !x11_->own()) return false;
  const Rect place = *normalPlace_;
  normalPlace_.reset();
  // A window manager gives the window back its place as it leaves full screen; a request of
  // ours would race it and land the frame, not the window, there.
  Resize(place, !x11_->Managed());
  return true;
}

void CVideoViewDlg::Resize(Rect rect, bool move_window) {
  rect_ = rect;
  frameChanged_ = true;
  // A window of the view's own takes the view's place and size; a host's window is the host's.
  // Full screen, the window covers the screen by itself (a window manager may be placing it).
  if (x11_ && x11_->own()) {
    if (style_ == Style::kChild && move_window) x11_->MoveTo(rect);
  } else if (window_ && ownWindow_) {
    SDL_SetWindowPosition(window_->sdl_window(), rect.left, rect.top);
    SDL_SetWindowSize(window_->sdl_window(), std::max(1, rect.Width()), std::max(1, rect.Height()));
  }
  frame_ = Canvas(rect.Width(), rect.Height());
  drawFocusFrame(focused_);
  if (rect.Width() > 0 && ready_) {
    status_.SetScreenRect(Inside(rect));
    owner_->paintView();
  }
}

void CVideoViewDlg::OnButtonDown() {
  drawFocusFrame(1);
  owner_->FireMessageNotify(0, 0);
}

void CVideoViewDlg::OnLButtonDblClk() {
  drawFocusFrame(1);
  owner_->FireMessageNotify(1, 0);
}

bool CVideoViewDlg::PreTranslateKey(uint32_t key_sym) {
  return key_sym == kKeyReturn || key_sym == kKeyKpEnter || key_sym == kKeyEscape;
}

namespace {

// True where the view's own windows are X11 windows of its own connection: on an X11 display,
// unless SDL is told to show them some other way.
bool WantsX11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return !driver || !*driver || std::strcmp(driver, "x11") == 0;
}

// The X11 id of an SDL window, or 0 when SDL shows it some other way.
uintptr_t X11Id(platform::media::SdlVideoWindow* window) {
  if (!window) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  return static_cast<uintptr_t>(info.info.x11.window);
}

}  // namespace

bool CVideoViewDlg::OpenDisplayWindow(uint64_t parent) {
  CloseDisplayWindow();
  parent_ = parent;
  ownWindow_ = parent == 0;
  if (parent) {
    // The host's window is drawn into over the view's own connection; SDL's wrapper only
    // where that cannot be had.
    x11_ = platform::media::X11VideoWindow::Open(static_cast<uintptr_t>(parent));
    if (!x11_)
      window_ = platform::media::SdlVideoWindow::CreateFrom(static_cast<uintptr_t>(parent));
  } else {
    // On X11 the window is made and owned over the view's own connection too, so its end,
    // whoever brings it, comes back as an event there and never as an error on a connection
    // that would end the process.
    if (WantsX11()) x11_ = platform::media::X11VideoWindow::Create("Zelvio", rect_, false);
    if (!x11_) {
      window_ = platform::media::SdlVideoWindow::Create("Zelvio", rect_.Width(), rect_.Height());
      if (const uintptr_t id = X11Id(window_.get()))
        x11_ = platform::media::X11VideoWindow::Open(id);
    }
  }
  normalPlace_.reset();
  frameChanged_ = true;
  return HasDisplayWindow();
}

bool CVideoViewDlg::OpenPopupOverHost() {
  if (ownWindow_) {
    // The view's own window itself goes full screen; where it was is kept for ShowNormal.
    if (style_ != Style::kPopup) {
      Rect place;
      if (x11_ && x11_->own() && x11_->PlaceOnScreen(&place)) normalPlace_ = place;
    }
    return HasDisplayWindow();
  }
  std::unique_ptr<platform::media::X11VideoWindow> x11_popup;
  std::unique_ptr<platform::media::SdlVideoWindow> popup;
  if (WantsX11())
    x11_popup = platform::media::X11VideoWindow::Create(
        "Zelvio", {0, 0, std::max(1, rect_.Width()), std::max(1, rect_.Height())}, true);
  if (!x11_popup) {
    popup = platform::media::SdlVideoWindow::Create("Zelvio", std::max(1, rect_.Width()),
                                                    std::max(1, rect_.Height()));
    if (!popup) return false;
    SDL_SetWindowBordered(popup->sdl_window(), SDL_FALSE);
    if (const uintptr_t id = X11Id(popup.get()))
      x11_popup = platform::media::X11VideoWindow::Open(id);
  }
  device_.reset();
  hostWindow_ = std::move(window_);
  hostX11_ = std::move(x11_);
  window_ = std::move(popup);
  x11_ = std::move(x11_popup);
  ownWindow_ = true;
  frameChanged_ = true;
  return true;
}

void CVideoViewDlg::ClosePopupOverHost() {
  if (!popupOverHost()) return;
  device_.reset();
  x11_.reset();
  window_.reset();
  window_ = std::move(hostWindow_);
  x11_ = std::move(hostX11_);
  ownWindow_ = false;
  frameChanged_ = true;
}

void CVideoViewDlg::SetTopmost(bool topmost) {
  topmost_ = topmost;
  if (x11_ && x11_->own())
    x11_->SetFullScreen(topmost);
  else if (window_ && ownWindow_)
    SDL_SetWindowAlwaysOnTop(window_->sdl_window(), topmost ? SDL_TRUE : SDL_FALSE);
}

bool CVideoViewDlg::DisplaySize(int* width, int* height) const {
  if (x11_ && x11_->own()) return x11_->ScreenSize(width, height);
  if (!window_ || !ownWindow_) return false;
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_->sdl_window());
  if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

uintptr_t CVideoViewDlg::displayWindowId() const {
  if (x11_) return x11_->id();
  return X11Id(window_.get());
}

void CVideoViewDlg::CloseDisplayWindow() {
  normalPlace_.reset();
  device_.reset();
  x11_.reset();
  window_.reset();
  hostX11_.reset();
  hostWindow_.reset();
  ownWindow_ = false;
}

void CVideoViewDlg::Show(bool force) {
  platform::media::VideoWindow* target =
      x11_ ? static_cast<platform::media::VideoWindow*>(x11_.get()) : window_.get();
  if (!target) return;
  // What another window uncovered is lost on the server: shown again.
  if (x11_ && x11_->TakeExposed()) force = true;
  // Unchanged since the last time: the window still shows it.
  const int presents = status_.presents();
  if (!force && device_ && !frameChanged_ && presents == shownPresents_) return;
  Rect screen;
  if (!target->IsVisible() || !target->GetScreenRect(&screen)) return;
  if (!device_) {
    device_ = target->CreateDevice();
    if (device_ && !device_->AttachClipper(*target)) device_.reset();
  }
  if (!device_) return;
  const Canvas picture = Screen();
  // A refused present means the display objects went stale: made again on the next call.
  if (!device_->Present(picture, {0, 0, picture.width(), picture.height()}, screen)) {
    device_.reset();
    return;
  }
  shownPresents_ = presents;
  frameChanged_ = false;
}

bool CVideoViewDlg::HandleWindowEvents() {
  if (x11_ && x11_->own()) return HandleX11WindowEvents();
  if (!window_ || !ownWindow_) return false;
  const Uint32 id = SDL_GetWindowID(window_->sdl_window());
  SDL_PumpEvents();
  SDL_Event events[64];
  const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  bool closed = false, resized = false;
  int w = 0, h = 0;
  for (int i = 0; i < n; ++i) {
    const SDL_WindowEvent& e = events[i].window;
    if (e.windowID != id) {
      // Another window's (another control's): left for its owner.
      SDL_PushEvent(&events[i]);
      continue;
    }
    if (e.event == SDL_WINDOWEVENT_CLOSE) closed = true;
    if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.event == SDL_WINDOWEVENT_EXPOSED) {
      resized = true;
      w = e.event == SDL_WINDOWEVENT_SIZE_CHANGED ? e.data1 : w;
      h = e.event == SDL_WINDOWEVENT_SIZE_CHANGED ? e.data2 : h;
    }
  }
  if (closed) {
    LoseOwnWindow();
    return true;
  }
  if (resized) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_->sdl_window(), &x, &y);
    if (w <= 0 || h <= 0) SDL_GetWindowSize(window_->sdl_window(), &w, &h);
    TakeUserSize({x, y, x + w, y + h});
    frameChanged_ = true;
  }
  return false;
}

bool CVideoViewDlg::HandleX11WindowEvents() {
  // Closed by its user, or destroyed by another client (a desktop's close): either way the
  // window is gone for the view.
  if (x11_->TakeCloseRequest() || x11_->gone()) {
    LoseOwnWindow();
    return true;
  }
  if (x11_->TakeExposed()) frameChanged_ = true;
  Rect now;
  if (x11_->GetScreenRect(&now) &&
      (now.Width() != rect_.Width() || now.Height() != rect_.Height())) {
    Rect place;
    if (x11_->PlaceOnScreen(&place)) now = place;
    TakeUserSize(now);
  }
  return false;
}

void CVideoViewDlg::LoseOwnWindow() {
  if (popupOverHost()) {
    ClosePopupOverHost();
  } else {
    CloseDisplayWindow();
  }
}

void CVideoViewDlg::TakeUserSize(Rect now) {
  // The user's size becomes the view's; the view's own moves echo back here unchanged.
  if (now.Width() == rect_.Width() && now.Height() == rect_.Height()) return;
  rect_ = now;
  frameChanged_ = true;
  frame_ = Canvas(now.Width(), now.Height());
  drawFocusFrame(focused_);
  if (ready_) {
    status_.SetScreenRect(Inside(now));
    owner_->paintView();
  }
}

Canvas CVideoViewDlg::Screen() const {
  Canvas out = frame_;
  Rect area;
  status_.GetScreenRect(&area);
  const Canvas inner = status_.Screen();
  const Rect local{area.left - rect_.left, area.top - rect_.top, area.right - rect_.left,
                   area.bottom - rect_.top};
  out.StretchFrom(inner, {0, 0, inner.width(), inner.height()}, local);
  return out;
}

}  // namespace zelvio
