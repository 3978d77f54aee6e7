// The control's view on a real X11 display (a private Xvfb, with and without a window manager):
// in a host's window it follows the host's resizes, its status text included; ShowMax opens a
// window of its own above the host's and ShowNormal returns to the host's; a window of the
// view's own follows its user's resizes, honours its close button, covers the whole screen on
// ShowMax and goes back to its place on ShowNormal; a window of the view's own that another
// client destroys is dropped without harm to the process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "player/control/zelvio_ctrl.h"
#include "testing/window_manager.h"
#include "testing/x11_window.h"
#include "testing/xvfb.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace zelvio {
namespace {

using platform::com::ComPtr;

constexpr uint32_t kGrey = 0xACACAC;

class ViewOnX11 : public ::testing::Test {
 protected:
  // One server for the suite.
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
  // Ticks until `done` holds, or about two seconds have passed.
  template <typename Done>
  bool TickUntil(Done done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      usleep(10000);
      Tick();
    }
    return done();
  }
  // The window's client area in root coordinates; an empty rectangle when it is gone.
  static platform::media::Rect RootPlace(Display* d, Window w) {
    Window child = 0, root = 0;
    int x = 0, y = 0, gx = 0, gy = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &root, &gx, &gy, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
      return {};
    return {x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
  }
  // The pixel at (x, y) of the screen as it shows now, as 0x00RRGGBB.
  static uint32_t ScreenPixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  // Whether a window manager has taken `w` into a frame of its own.
  static bool Framed(Display* d, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    const bool framed = XQueryTree(d, w, &root, &parent, &children, &n) && parent != root;
    if (children) XFree(children);
    return framed;
  }
  // Whether the four corners of the (640 x 480) screen show the view's frame.
  static bool ScreenCornersGrey(Display* d) {
    return ScreenPixel(d, 0, 0) == kGrey && ScreenPixel(d, 639, 0) == kGrey &&
           ScreenPixel(d, 0, 479) == kGrey && ScreenPixel(d, 639, 479) == kGrey;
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
  const Window popup = view->displayWindowId();
  ASSERT_NE(popup, 0u);
  ASSERT_NE(popup, host.id());
  EXPECT_TRUE(view->topmost());
  const int w = view->rect().Width();
  EXPECT_EQ(view->rect(), (platform::media::Rect{0, 0, 640, 480})) << "the whole screen";
  // What the popup shows is the view: its frame along the screen's edge, above the host's.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(TickUntil([&] {
    return RootPlace(d, popup) == platform::media::Rect{0, 0, 640, 480} && ScreenCornersGrey(d);
  }));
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
  const Window own = view->displayWindowId();
  ASSERT_NE(own, 0u);
  Tick();
  ASSERT_TRUE(view->HasDisplayWindow());
  ASSERT_EQ(view->displayWindowId(), own);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XResizeWindow(d, own, 320, 200);
  XSync(d, 0);
  TickUntil([&] { return view->rect().Width() == 320; });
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
  TickUntil([&] { return !view->HasDisplayWindow(); });
  EXPECT_FALSE(view->HasDisplayWindow());
  EXPECT_EQ(ctrl_->view(), view);
  XCloseDisplay(d);
}

int KeepingXErrors(Display*, XErrorEvent*) { return 0; }

// Another client destroys the window the view shows in (a desktop's close ends so): a window
// of the view's own is dropped, a full-screen popup over a host's window returns the view to
// the host's; no X error reaches the process, whose own error handler stays its own, and the
// control carries on and ends as usual.
TEST_F(ViewOnX11, AWindowDestroyedByAnotherClientIsDropped) {
  for (const bool over_host : {false, true}) {
    SCOPED_TRACE(over_host ? "popup over a host's window" : "the view's own window");
    // The process's handler, which the library must leave alone.
    const XErrorHandler before = XSetErrorHandler(KeepingXErrors);
    fakes::X11Window host;
    ASSERT_TRUE(host.Open(200, 150));
    const RECT where{0, 0, 200, 150};
    ASSERT_EQ(ctrl_->Activate(over_host ? host.id() : 0, &where), S_OK);
    CVideoViewDlg* view = ctrl_->view();
    if (over_host) {
      ASSERT_EQ(ctrl_->ShowMax(), S_OK);
    }
    Tick();
    const Window shown = view->displayWindowId();
    ASSERT_NE(shown, 0u);
    ASSERT_NE(shown, host.id());

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XDestroyWindow(d, shown);
    XSync(d, 0);
    XCloseDisplay(d);
    if (over_host) {
      TickUntil([&] { return !view->popupOverHost() && view->displayWindowId() == host.id(); });
      EXPECT_FALSE(view->popupOverHost());
      EXPECT_EQ(view->style(), CVideoViewDlg::Style::kChild);
      EXPECT_EQ(view->displayWindowId(), host.id());
      EXPECT_TRUE(TickUntil([&] { return host.Pixel(199, 149) == kGrey; }))
          << "the view is back in the host's window";
    } else {
      EXPECT_TRUE(TickUntil([&] { return !view->HasDisplayWindow(); }));
    }
    int32_t r = -1;
    ASSERT_EQ(ctrl_->ShowMax(), S_OK);
    ASSERT_EQ(ctrl_->ShowNormal(), S_OK);
    ASSERT_EQ(ctrl_->StopVideo(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ctrl_->Deactivate(), S_OK);
    EXPECT_EQ(XSetErrorHandler(before), KeepingXErrors) << "the process's handler is its own";
  }
}

// ShowMax makes the view's own window cover the whole screen, frameless and above a window
// mapped after it, with or without a window manager (also once one has ended and left its
// mark on the root window); ShowNormal gives back the place and size its user gave it.
TEST_F(ViewOnX11, OwnWindowGoesFullScreenAndBack) {
  const struct {
    const char* what;
    bool managed;
  } cases[] = {{"no window manager", false},
               {"under a window manager", true},
               {"after the window manager ended", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool managed = c.managed;
    fakes::WindowManager wm;
    std::string error;
    if (managed) {
      ASSERT_TRUE(wm.Start(error)) << error;
    }
    const RECT where{0, 0, 200, 150};
    ASSERT_EQ(ctrl_->Activate(0, &where), S_OK);
    CVideoViewDlg* view = ctrl_->view();
    const Window own = view->displayWindowId();
    ASSERT_NE(own, 0u);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Its user puts it elsewhere, at another size; another window opens over it.
    XMoveResizeWindow(d, own, 120, 90, 240, 180);
    XSync(d, 0);
    ASSERT_TRUE(TickUntil([&] { return RootPlace(d, own).Width() == 240; }))
        << RootPlace(d, own).left << "," << RootPlace(d, own).top << " "
        << RootPlace(d, own).Width() << "x" << RootPlace(d, own).Height();
    // Settled: a window manager has framed it (it asks the manager for the full screen) and
    // its place stays put for ten ticks.
    platform::media::Rect place = RootPlace(d, own);
    int unchanged = 0;
    EXPECT_TRUE(TickUntil([&] {
      const platform::media::Rect now = RootPlace(d, own);
      unchanged = now == place ? unchanged + 1 : 0;
      place = now;
      return (!managed || Framed(d, own)) && unchanged >= 10;
    }));
    EXPECT_EQ(place.Height(), 180);
    fakes::X11Window other;
    ASSERT_TRUE(other.Open(640, 480));

    ASSERT_EQ(ctrl_->ShowMax(), S_OK);
    EXPECT_TRUE(TickUntil([&] {
      return RootPlace(d, own) == platform::media::Rect{0, 0, 640, 480} &&
             view->rect() == platform::media::Rect{0, 0, 640, 480} && ScreenCornersGrey(d);
    })) << "at "
        << RootPlace(d, own).left << "," << RootPlace(d, own).top << " "
        << RootPlace(d, own).Width() << "x" << RootPlace(d, own).Height() << ", corner " << std::hex
        << ScreenPixel(d, 0, 0);

    ASSERT_EQ(ctrl_->ShowNormal(), S_OK);
    EXPECT_TRUE(TickUntil([&] { return RootPlace(d, own) == place && view->rect() == place; }))
        << "at " << RootPlace(d, own).left << "," << RootPlace(d, own).top << " "
        << RootPlace(d, own).Width() << "x" << RootPlace(d, own).Height();
    XCloseDisplay(d);
    ASSERT_EQ(ctrl_->Deactivate(), S_OK);
  }
}

// Under a window manager too, the full-screen window that ShowMax opens over a host's window
// covers the whole screen without a frame, above the host's; ShowNormal closes it and the view
// shows in the host's window again.
TEST_F(ViewOnX11, ShowMaxOverAHostWindowUnderAWindowManager) {
  fakes::WindowManager wm;
  std::string error;
  ASSERT_TRUE(wm.Start(error)) << error;
  fakes::X11Window host;
  ASSERT_TRUE(host.Open(200, 150));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // The manager maps the host's window in its own time; its pixels can be read once it shows.
  ASSERT_TRUE(TickUntil([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, host.id(), &a) && a.map_state == IsViewable;
  }));
  const RECT where{0, 0, 200, 150};
  ASSERT_EQ(ctrl_->Activate(host.id(), &where), S_OK);
  CVideoViewDlg* view = ctrl_->view();
  Tick();
  ASSERT_EQ(ctrl_->ShowMax(), S_OK);
  const Window popup = view->displayWindowId();
  ASSERT_NE(popup, host.id());
  EXPECT_TRUE(TickUntil([&] {
    return RootPlace(d, popup) == platform::media::Rect{0, 0, 640, 480} && ScreenCornersGrey(d);
  })) << "at "
      << RootPlace(d, popup).left << "," << RootPlace(d, popup).top << " "
      << RootPlace(d, popup).Width() << "x" << RootPlace(d, popup).Height();
  ASSERT_EQ(ctrl_->ShowNormal(), S_OK);
  EXPECT_FALSE(view->popupOverHost());
  EXPECT_EQ(view->displayWindowId(), host.id());
  // Read off the screen where the manager put the host's window.
  EXPECT_TRUE(TickUntil([&] {
    const platform::media::Rect at = RootPlace(d, host.id());
    return ScreenPixel(d, at.left, at.top) == kGrey &&
           ScreenPixel(d, at.right - 1, at.bottom - 1) == kGrey;
  })) << "host at "
      << RootPlace(d, host.id()).left << "," << RootPlace(d, host.id()).top << ", "
      << RootPlace(d, host.id()).Width() << "x" << RootPlace(d, host.id()).Height();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace zelvio
