// Both players drawing into a host's real X11 window on a private Xvfb: the picture follows the
// window's client size on every resize, and a window that the host destroys while a player
// draws is dropped without a crash or an X error, the player playing on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/video_window.h"
#include "platform/media/x11_video_window.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_test_util.h"
#include "testing/x11_damage.h"
#include "testing/x11_window.h"
#include "testing/xvfb.h"

namespace {

// Keeps the GL driver that SDL loaded (Mesa's *_dri.so) in memory until the process ends.
// Unloaded when SDL lets go of its display, the driver leaves behind allocations of its own that
// only its unmapped data pointed to, and the leak check at exit reports them as lost.
void PinGlDriver() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos)
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        return 0;
      },
      &drivers);
  for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

using namespace player_test;
using platform::media::X11VideoWindow;

class PlayerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new fakes::Xvfb;
    std::string error;
    if (!xvfb_->Start(error)) start_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (start_error_) GTEST_SKIP() << "no Xvfb: " << *start_error_;
  }

  static fakes::Xvfb* xvfb_;
  static std::string* start_error_;
};

fakes::Xvfb* PlayerWindowTest::xvfb_ = nullptr;
std::string* PlayerWindowTest::start_error_ = nullptr;

struct PlayerCase {
  const char* what;
  std::function<std::unique_ptr<CStreamPlayBase>(std::shared_ptr<SpeakerState>)> make;
  const char* clip;
};

std::vector<PlayerCase> Players() {
  return {
      {"H.264",
       [](std::shared_ptr<SpeakerState> s) {
         return std::make_unique<CNetH264StreamPlay>(std::make_unique<FakeSpeaker>(s), kFastMs);
       },
       "testsrc_320x240.pkt"},
      {"MJPEG",
       [](std::shared_ptr<SpeakerState> s) {
         return std::make_unique<CNetJpegStreamPlay>(std::make_unique<FakeSpeaker>(s), kFastMs);
       },
       "testsrc_176x144_mjpeg.pkt"},
  };
}

// Feeds `count` packets of `clip` from `from` on (wrapping), each once the one before was
// drawn (or, when the window cannot show it, taken from the queue).
void Feed(CStreamPlayBase& player, const std::function<int()>& presents, bool drawn,
          const std::vector<Packet>& clip, size_t from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Packet& p = clip[(from + i) % clip.size()];
    const int before = presents();
    ASSERT_EQ(player.inputNetFrame(p.data(), static_cast<int>(p.size())), 1);
    ASSERT_TRUE(WaitUntil([&] { return player.queuedFrames() == 0; }));
    if (drawn) {
      ASSERT_TRUE(WaitUntil([&] { return presents() > before; }));
    }
  }
}

void Feed(CStreamPlayBase& player, const X11VideoWindow& window, const std::vector<Packet>& clip,
          size_t from, size_t count) {
  Feed(
      player, [&] { return window.presents(); }, !window.gone(), clip, from, count);
}

// Pixels of `x11` that differ from the same place of `reference`.
int Differences(const std::vector<uint32_t>& x11, const platform::media::Canvas& reference) {
  if (x11.size() != static_cast<size_t>(reference.width()) * reference.height()) return -1;
  int differ = 0;
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x)
      differ += x11[static_cast<size_t>(y) * reference.width() + x] != reference.Pixel(x, y);
  }
  return differ;
}

// Every resize, larger or smaller: the window shows exactly what the same player draws into a
// headless window of the new client size, the picture stretched over all of it.
TEST_F(PlayerWindowTest, PictureFollowsTheClientSizeOnEveryResize) {
  for (const PlayerCase& c : Players()) {
    SCOPED_TRACE(c.what);
    const std::vector<Packet> clip = Clip(c.clip);
    fakes::X11Window host;
    ASSERT_TRUE(host.Open(200, 150));
    std::string error;
    std::unique_ptr<X11VideoWindow> window = X11VideoWindow::Open(host.id(), &error);
    ASSERT_TRUE(window) << error;
    EXPECT_TRUE(window->sharedMemory());
    auto player = c.make(std::make_shared<SpeakerState>());
    player->setPlayWnd(window.get());
    ASSERT_EQ(player->startPlay(), 1);
    platform::media::HeadlessVideoWindow reference_window({0, 0, 200, 150});
    auto reference = c.make(std::make_shared<SpeakerState>());
    reference->setPlayWnd(&reference_window);
    ASSERT_EQ(reference->startPlay(), 1);
    size_t at = 0;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {200, 150}, {480, 360}, {120, 90}, {400, 120}, {320, 240}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      host.Resize(w, h);
      reference_window.SetScreenRect({0, 0, w, h});
      Feed(*player, *window, clip, at, 3);
      Feed(
          *reference, [&] { return reference_window.presents(); }, true, clip, at, 3);
      at += 3;
      EXPECT_EQ(Differences(host.Pixels(), reference_window.Screen()), 0);
      EXPECT_GT(host.Colours(), 4u);
    }
    // A redraw on request also fills the new size.
    host.Resize(360, 270);
    reference_window.SetScreenRect({0, 0, 360, 270});
    EXPECT_EQ(player->refreshLastPicture(), 1);
    EXPECT_EQ(reference->refreshLastPicture(), 1);
    EXPECT_EQ(Differences(host.Pixels(), reference_window.Screen()), 0);
    EXPECT_EQ(player->stopPlay(), 1);
  }
}

// The host destroys its window while the player draws: the player drops it, draws nothing, and
// goes on taking packets; a refresh and a stop are harmless, and no X error reached anyone.
TEST_F(PlayerWindowTest, WindowDestroyedWhilePlaying) {
  for (const PlayerCase& c : Players()) {
    SCOPED_TRACE(c.what);
    const std::vector<Packet> clip = Clip(c.clip);
    auto host = std::make_unique<fakes::X11Window>();
    ASSERT_TRUE(host->Open(160, 120));
    std::unique_ptr<X11VideoWindow> window = X11VideoWindow::Open(host->id());
    ASSERT_TRUE(window);
    auto player = c.make(std::make_shared<SpeakerState>());
    player->setPlayWnd(window.get());
    ASSERT_EQ(player->startPlay(), 1);
    Feed(*player, *window, clip, 0, 3);
    // Packets keep coming from another thread while the window goes.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      for (size_t i = 3; feeding; ++i) {
        const Packet& p = clip[i % clip.size()];
        player->inputNetFrame(p.data(), static_cast<int>(p.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host->Destroy();
    EXPECT_TRUE(WaitUntil([&] { return window->gone(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    feeding = false;
    feeder.join();
    const int presents = window->presents();
    Feed(*player, *window, clip, 0, 3);
    EXPECT_EQ(window->presents(), presents) << "nothing drawn into a window that is gone";
    EXPECT_FALSE(window->IsVisible());
    player->refreshLastPicture();
    EXPECT_EQ(player->stopPlay(), 1);
    // Playing again into the same (gone) window is as harmless.
    ASSERT_EQ(player->startPlay(), 1);
    Feed(*player, *window, clip, 0, 2);
    EXPECT_EQ(player->stopPlay(), 1);
    player.reset();
    window.reset();
    // The display still serves this process: a new window can be drawn into.
    fakes::X11Window next;
    ASSERT_TRUE(next.Open(100, 80));
    EXPECT_TRUE(X11VideoWindow::Open(next.id()));
  }
}

// What the server reports drawn, not what the presents returned: pictures put on a window
// count once each, through shared memory and through plain image requests alike, and none
// counts while another window covers it, though every present returns true then.
TEST_F(PlayerWindowTest, PicturesAreCountedFromTheServersDamage) {
  struct Case {
    const char* what;
    const char* no_shm;
  };
  const Case cases[] = {{"shared memory", "0"}, {"plain images", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::X11Window host;
    std::unique_ptr<X11VideoWindow> window;
    {
      const ScopedEnv no_shm("ZELVIO_NO_SHM", c.no_shm);
      ASSERT_TRUE(host.Open(320, 240));
      window = X11VideoWindow::Open(host.id());
    }
    ASSERT_TRUE(window);
    EXPECT_EQ(window->sharedMemory(), c.no_shm[0] == '0');
    fakes::DamageCounter counter;
    std::string error;
    ASSERT_TRUE(counter.Open(&error)) << error;
    const int watched = counter.Watch(static_cast<uint32_t>(host.id()));
    ASSERT_GE(watched, 0);
    counter.Reset();
    auto device = window->CreateDevice();
    ASSERT_TRUE(device && device->AttachClipper(*window));
    platform::media::Rect screen;
    ASSERT_TRUE(window->GetScreenRect(&screen));
    const platform::media::Canvas picture(160, 120);
    auto present = [&] {
      return device->Present(picture, {0, 0, picture.width(), picture.height()}, screen);
    };
    // Each present has had the server's answer when it returns: what it drew is reported
    // ahead of the answer to the counter's own round trip.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(present());
    counter.Sync();
    EXPECT_EQ(counter.Shown(watched).size(), 5u);

    fakes::X11Window cover;
    ASSERT_TRUE(cover.Open(320, 240));
    counter.Reset();
    const int before = window->presents();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(present()) << "the present cannot tell";
    EXPECT_EQ(window->presents(), before + 5);
    counter.Sync();
    EXPECT_EQ(counter.Shown(watched).size(), 0u) << "nothing reached the screen";
  }
}

// A window id that is not (or no longer) a window is refused when wrapped.
TEST_F(PlayerWindowTest, UnknownWindowIsRefused) {
  fakes::X11Window host;
  ASSERT_TRUE(host.Open(50, 50));
  const uintptr_t id = host.id();
  host.Destroy();
  std::string error;
  EXPECT_FALSE(X11VideoWindow::Open(id, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(X11VideoWindow::Open(0));
}

// Where SDL's accelerated renderer is chosen, the H.264 player hands it the decoded planes and
// the display converts and scales them: what the window shows matches the software path's
// picture within another converter's rounding, the on-screen text laid over it, at any client
// size. This machine's GL is a software rasterizer, which the automatic choice refuses; the
// test forces the choice.
TEST_F(PlayerWindowTest, AcceleratedRendererTakesDecodedPlanes) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const std::string saved_driver = driver ? driver : "";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("ZELVIO_RENDERER");
  struct Restore {
    std::string driver;
    ~Restore() {
      unsetenv("ZELVIO_RENDERER");
      if (driver.empty())
        unsetenv("SDL_VIDEODRIVER");
      else
        setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    }
  } restore{saved_driver};
  EXPECT_FALSE(platform::media::AcceleratedRendererWanted())
      << "a GL that rasterizes in software is not taken for an accelerated one";
  setenv("ZELVIO_RENDERER", "accelerated", 1);
  EXPECT_TRUE(platform::media::AcceleratedRendererWanted());

  const std::vector<Packet> clip = Clip("testsrc_320x240.pkt");
  fakes::X11Window host;
  ASSERT_TRUE(host.Open(320, 240));
  std::string error;
  auto window = platform::media::SdlVideoWindow::CreateFrom(host.id(), &error);
  if (!window) GTEST_SKIP() << "no SDL window: " << error;
  {
    auto device = window->CreateDevice();
    if (!device || !device->AttachClipper(*window) || !device->TakesYuv())
      GTEST_SKIP() << "SDL offers no accelerated renderer here";
    PinGlDriver();
  }
  auto player = std::make_unique<CNetH264StreamPlay>(
      std::make_unique<FakeSpeaker>(std::make_shared<SpeakerState>()), kFastMs);
  platform::media::HeadlessVideoWindow reference_window({0, 0, 320, 240});
  auto reference = std::make_unique<CNetH264StreamPlay>(
      std::make_unique<FakeSpeaker>(std::make_shared<SpeakerState>()), kFastMs);
  OsdItem line{};
  std::strncpy(line.text, "Camera", sizeof line.text - 1);
  line.fontHeight = 20;
  line.red = 255;
  line.position = 10;
  for (CNetH264StreamPlay* p : {player.get(), reference.get()}) {
    p->setOsdString(0, &line);
    ASSERT_EQ(p->startPlay(), 1);
  }
  player->setPlayWnd(window.get());
  reference->setPlayWnd(&reference_window);
  // Another converter rounds and interpolates chroma its own way (colour edges differ by a
  // pixel), so the pictures are compared as a whole: the mean difference per channel, and the
  // share of pixels within a few steps of 255 on every channel. A picture at a stale size or
  // place differs by far more in both.
  struct Likeness {
    double mean = 255;
    double near = 0;
  };
  auto likeness = [&](const std::vector<uint32_t>& shown, const platform::media::Canvas& expected) {
    Likeness l;
    if (shown.size() != static_cast<size_t>(expected.width()) * expected.height()) return l;
    double sum = 0;
    size_t near = 0;
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        const uint32_t a = shown[static_cast<size_t>(y) * expected.width() + x];
        const uint32_t b = expected.Pixel(x, y);
        bool ok = true;
        for (int shift : {0, 8, 16}) {
          const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                 static_cast<int>((b >> shift) & 0xFF));
          sum += d;
          ok = ok && d <= 8;
        }
        near += ok;
      }
    }
    l.mean = sum / (3.0 * static_cast<double>(shown.size()));
    l.near = static_cast<double>(near) / static_cast<double>(shown.size());
    return l;
  };
  size_t at = 0;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 240}, {640, 480}, {160, 120}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    host.Resize(w, h);
    reference_window.SetScreenRect({0, 0, w, h});
    for (int i = 0; i < 3; ++i, ++at) {
      const Packet& p = clip[at % clip.size()];
      const int drawn = reference_window.presents();
      ASSERT_EQ(player->inputNetFrame(p.data(), static_cast<int>(p.size())), 1);
      ASSERT_EQ(reference->inputNetFrame(p.data(), static_cast<int>(p.size())), 1);
      ASSERT_TRUE(WaitUntil([&] { return player->getListFrameNum() == 0; }));
      ASSERT_TRUE(WaitUntil([&] { return reference_window.presents() > drawn; }));
    }
    // The player's last picture has been handed to the display; one more draw of it settles
    // the window whatever the display still had in flight.
    EXPECT_EQ(player->refreshLastPicture(), 1);
    const Likeness l = likeness(host.Pixels(), reference_window.Screen());
    EXPECT_LT(l.mean, 8);
    EXPECT_GT(l.near, 0.8);
  }
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(reference->stopPlay(), 1);
}

}  // namespace
