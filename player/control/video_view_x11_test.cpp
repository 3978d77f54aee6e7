// The control's view on a real X11 display (a private Xvfb, SDL's X11 driver): in a host's
// window it follows the host's resizes, its status text included; ShowMax opens a window of its
// own above the host's and ShowNormal returns to the host's; a window of the view's own follows
// its user's resizes and honours its close button.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "player/control/zelvio_ctrl.h"
#include "testing/x11_window.h"
#include "testing/xvfb.h"

// Last: Xlib's macros would clash with the headers above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelvio {
namespace {

using platform::com::ComPtr;

constexpr uint32_t kGrey = 0xACACAC;

class ViewOnX11 : public ::testing::Test {
 protected:
  // One server for the suite: SDL keeps talking to the display it first opened.
  static void SetUpTestSuite() {
    xvfb_ = new fakes::Xvfb;
    if (!xvfb_->Start(startError_)) startError_ = "no Xvfb: " + startError_;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!startError_.empty()) GTEST_SKIP() << startError_;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    savedDriver_ = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ctrl_ = ComPtr<CZelvioCtrl>::Attach(new CZelvioCtrl(clock_));
  }
  void TearDown() override {
    if (ctrl_) ctrl_->Deactivate();
    ctrl_.Reset();
    if (savedDriver_.empty())
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", savedDriver_.c_str(), 1);
  }
  // One turn of the view's show timer.
  void Tick() {
    clock_.Advance(CZelvioCtrl::kShowPeriodMs);
    ctrl_->DispatchDue();
  }
  // Yellow status-text pixels in `pixels` of a window `width` wide, inside its frame.
  static int Yellow(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFF00) == 0xFFFF00;
    return n;
  }
  static Window X11Of(platform::media::SdlVideoWindow* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w->sdl_window(), &info)) return 0;
    return info.info.x11.window;
  }

  static fakes::Xvfb* xvfb_;
  static std::string startError_;
  std::string savedDriver_;
  platform::os::FakeClock clock_;
  ComPtr<CZelvioCtrl> ctrl_;
};

fakes::Xvfb* ViewOnX11::xvfb_ = nullptr;
std::string ViewOnX11::startError_;

// The host resizes its window, smaller and larger: the view fills the new size, its frame on
// the new edge and the wrong-password text still in the middle.
TEST_F(ViewOnX11, HostWindowResizesAreFollowedStatusTextIncluded) {
  fakes::X11Window host;
  ASSERT_TRUE(host.Open(200, 150));
  const RECT where{0, 0, 200, 150};
  ASSERT_EQ(ctrl_->Activate(host.id(), &where), S_OK);
  ASSERT_TRUE(ctrl_->view()->HasDisplayWindow());
  CZelvioCtrl::onDeviceEvent(1, ctrl_.get());  // the camera refused the login
  ctrl_->DispatchDue();
  Tick();
  EXPECT_GT(Yellow(host.Pixels()), 20);
  for (const RECT r : {RECT{0, 0, 120, 90}, RECT{0, 0, 300, 220}, RECT{0, 0, 90, 60}}) {
    SCOPED_TRACE(std::to_string(r.right) + "x" + std::to_string(r.bottom));
    host.Resize(r.right, r.bottom);
    ASSERT_EQ(ctrl_->Move(&r), S_OK);
    Tick();
    const std::vector<uint32_t> shown = host.Pixels();
    EXPECT_GT(Yellow(shown), 10) << "the status text stays";
    EXPECT_EQ(host.Pixel(r.right - 1, r.bottom - 1), kGrey) << "the frame on the new edge";
    EXPECT_EQ(host.Pixel(r.right - 1, 0), kGrey);
  }
}

// ShowMax in a host's window: a window of the view's own covers the screen above the others;
// ShowNormal closes it and the view is back in the host's window at the size the host gave it
// meanwhile.
TEST_F(ViewOnX11, ShowMaxOverAHostWindowAndBack) {
  fakes::X11Window host;
  ASSERT_TRUE(host.Open(200, 150));
  const RECT where{0, 0, 200, 150};
  ASSERT_EQ(ctrl_->Activate(host.id(), &where), S_OK);
  CVideoViewDlg* view = ctrl_->view();
  Tick();
  ASSERT_EQ(ctrl_->ShowMax(), S_OK);
  ASSERT_TRUE(view->popupOverHost());
  platform::media::SdlVideoWindow* popup = view->displayWindow();
  ASSERT_NE(popup, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(popup->sdl_window(), &w, &h);
  EXPECT_GE(w, 639);  // the whole 640 x 480 screen
  EXPECT_GE(h, 479);
  EXPECT_TRUE(SDL_GetWindowFlags(popup->sdl_window()) & SDL_WINDOW_ALWAYS_ON_TOP);
  EXPECT_TRUE(view->topmost());
  // What the popup shows is the view: its frame along the screen's edge.
  Tick();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XImage* image = XGetImage(d, X11Of(popup), 0, 0, 8, 8, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, kGrey);
  XDestroyImage(image);
  XCloseDisplay(d);

  // The host resizes its window while the view is full-screen; ShowNormal takes that size.
  const RECT bigger{0, 0, 300, 220};
  host.Resize(300, 220);
  ASSERT_EQ(ctrl_->Move(&bigger), S_OK);
  EXPECT_EQ(view->rect().Width(), w) << "full-screen meanwhile";
  ASSERT_EQ(ctrl_->ShowNormal(), S_OK);
  EXPECT_FALSE(view->popupOverHost());
  EXPECT_EQ(view->rect(), (platform::media::Rect{0, 0, 300, 220}));
  Tick();
  EXPECT_EQ(host.Pixel(299, 219), kGrey);
  // And further resizes are followed again.
  const RECT smaller{0, 0, 150, 100};
  host.Resize(150, 100);
  ASSERT_EQ(ctrl_->Move(&smaller), S_OK);
  Tick();
  EXPECT_EQ(host.Pixel(149, 99), kGrey);
}

// A window of the view's own: the user's resize becomes the view's size; its close button
// closes it (the control and its view stay).
TEST_F(ViewOnX11, OwnWindowFollowsItsUser) {
  const RECT where{0, 0, 200, 150};
  ASSERT_EQ(ctrl_->Activate(0, &where), S_OK);
  CVideoViewDlg* view = ctrl_->view();
  ASSERT_TRUE(view->HasDisplayWindow());
  const Window own = X11Of(view->displayWindow());
  ASSERT_NE(own, 0u);
  Tick();
  ASSERT_TRUE(view->HasDisplayWindow());
  ASSERT_EQ(X11Of(view->displayWindow()), own);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XResizeWindow(d, own, 320, 200);
  XSync(d, 0);
  for (int i = 0; i < 50 && view->rect().Width() != 320; ++i) {
    SDL_Delay(10);
    Tick();
  }
  EXPECT_EQ(view->rect().Width(), 320);
  EXPECT_EQ(view->rect().Height(), 200);
  Tick();
  XImage* image = XGetImage(d, own, 0, 0, 320, 200, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 319, 199) & 0xFFFFFF, kGrey) << "the frame on the new edge";
  XDestroyImage(image);

  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = own;
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", 0);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", 0));
  XSendEvent(d, own, 0, NoEventMask, &close);
  XSync(d, 0);
  for (int i = 0; i < 50 && view->HasDisplayWindow(); ++i) {
    SDL_Delay(10);
    Tick();
  }
  EXPECT_FALSE(view->HasDisplayWindow());
  EXPECT_EQ(ctrl_->view(), view);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace zelvio
