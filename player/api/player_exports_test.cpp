// The plain player exports: handle checks over every guarded function, window ids, the host's
// snapshot buffer after a size change, destroys racing other calls, talk capture on SDL's disk
// driver, and the level functions on a stand-in card.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "player/api/zelvio.h"
#include "player/media/fake_audio_mixer.h"
#include "player/media/player_registry.h"
#include "player/media/player_test_util.h"
#include "player/media/talk_registry.h"
#include "player/net/reaper.h"

namespace {

using platform::media::HeadlessVideoWindow;
using platform::media::Rect;
using player_test::Clip;
using player_test::Packet;
using player_test::TempDir;
using player_test::WaitUntil;

// Every export that takes a player handle, called with harmless arguments.
const std::vector<std::pair<const char*, std::function<int(PlayerHandle)>>>& GuardedCalls() {
  // The list is built once, on the first call. Each call passes arguments a live player could
  // accept, so a 0 from a bad handle comes from the handle check rather than from an argument
  // check.
  static const std::vector<std::pair<const char*, std::function<int(PlayerHandle)>>> calls = {
      {"startPlay", [](PlayerHandle h) { return _x_player_startPlay(h); }},
      {"stopPlay", [](PlayerHandle h) { return _x_player_stopPlay(h); }},
      {"inputNetFrame",
       [](PlayerHandle h) {
         const Packet p = player_test::MakePacket(kPacketAudio, 512);
         return _x_player_inputNetFrame(h, p.data(), static_cast<int>(p.size()));
       }},
      {"getListFrameNum", [](PlayerHandle h) { return _x_player_getListFrameNum(h); }},
      {"setPlayWnd", [](PlayerHandle h) { return _x_player_setPlayWnd(h, 7); }},
      {"getPlayWnd", [](PlayerHandle h) { return static_cast<int>(_x_player_getPlayWnd(h)); }},
      {"refreshLastPicture", [](PlayerHandle h) { return _x_player_refreshLastPicture(h); }},
      {"openSound", [](PlayerHandle h) { return _x_player_openSound(h); }},
      {"closeSound", [](PlayerHandle h) { return _x_player_closeSound(h); }},
      {"startlocalrecord", [](PlayerHandle h) { return _x_player_startlocalrecord(h, {}); }},
      {"stoplocalrecord", [](PlayerHandle h) { return _x_player_stoplocalrecord(h); }},
      {"getrecordstatus", [](PlayerHandle h) { return _x_player_getrecordstatus(h); }},
      {"capturePicture", [](PlayerHandle h) { return _x_player_capturePicture(h, "/dev/null"); }},
      {"capturePictureBuf",
       [](PlayerHandle h) {
         // 54 header bytes plus 4 bytes per pixel of a 64x64 picture: 54 + 16384 = 16438 bytes.
         std::vector<uint8_t> buffer(54 + 4 * 64 * 64);
         return _x_player_capturePictureBuf(h, buffer.data());
       }},
      {"getPlayPicSize",
       [](PlayerHandle h) {
         int w = 0, hh = 0;
         return _x_player_getPlayPicSize(h, &w, &hh);
       }},
      {"setOsdString",
       [](PlayerHandle h) {
         OsdItem item{};
         return _x_player_setOsdString(h, 0, &item);
       }},
      {"removeOsdstring", [](PlayerHandle h) { return _x_player_removeOsdstring(h, 0); }},
      {"adjustViewArea", [](PlayerHandle h) { return _x_player_adjustViewArea(h, 1, 2, 3, 4); }},
      {"setRenderEffect", [](PlayerHandle h) { return _x_player_setRenderEffect(h, 1); }},
      {"renderActualProportion",
       [](PlayerHandle h) { return _x_player_renderActualProportion(h, 1); }},
      {"destroyPlayInstance", [](PlayerHandle h) { return _x_player_destroyPlayInstance(h); }},
  };
  return calls;
}

// Host windows are headless here: each id becomes a headless window, counted.
class PlayerExports : public ::testing::Test {
 protected:
  // The maker captures `this`: id kUnwrappable (99) gives null, so an id that cannot be wrapped
  // can be tested, and every other id counts one wrap and gets a 320x240 headless window.
  void SetUp() override {
    PlayerRegistry::Instance().SetWindowMakerForTesting(
        [this](uintptr_t id) -> std::unique_ptr<platform::media::VideoWindow> {
          if (id == kUnwrappable) return nullptr;
          ++wrapped_;
          return std::make_unique<HeadlessVideoWindow>(Rect{0, 0, 320, 240});
        });
  }
  // The maker is cleared before the fixture goes away, since it captures `this`; the registry
  // count then checks that the test destroyed every player it made.
  void TearDown() override {
    PlayerRegistry::Instance().SetWindowMakerForTesting(nullptr);
    EXPECT_EQ(PlayerRegistry::Instance().Count(), 0u);
  }
  static constexpr uintptr_t kUnwrappable = 99;
  // Counts the windows the maker has made; the tests compare it to show when a wrapper is reused.
  std::atomic<int> wrapped_{0};
};

TEST_F(PlayerExports, CreateAndDestroyByType) {
  EXPECT_EQ(_x_player_initPlayLib(), 1);
  // Types outside 0 and 1 give no player.
  EXPECT_EQ(_x_player_createPlayInstance(2), nullptr);
  EXPECT_EQ(_x_player_createPlayInstance(-1), nullptr);
  PlayerHandle h264 = _x_player_createPlayInstance(0);
  PlayerHandle mjpeg = _x_player_createPlayInstance(1);
  ASSERT_NE(h264, nullptr);
  ASSERT_NE(mjpeg, nullptr);
  EXPECT_NE(h264, mjpeg);
  for (PlayerHandle h : {h264, mjpeg}) {
    EXPECT_EQ(_x_player_startPlay(h), 1);
    EXPECT_EQ(_x_player_setRenderEffect(h, 3), 1);
    EXPECT_EQ(_x_player_stopPlay(h), 1);
  }
  // The MJPEG player offers no queue count and no size; the H.264 one does.
  EXPECT_EQ(_x_player_renderActualProportion(h264, 1), 1);
  EXPECT_EQ(_x_player_renderActualProportion(mjpeg, 1), 0);
  // Once the MJPEG player is destroyed its handle answers 0, while the H.264 player still works.
  EXPECT_EQ(_x_player_destroyPlayInstance(mjpeg), 1);
  EXPECT_EQ(_x_player_startPlay(mjpeg), 0);
  EXPECT_EQ(_x_player_startPlay(h264), 1);
  EXPECT_EQ(_x_player_destroyPlayInstance(h264), 1);
  // The second destroy of the same handle finds nothing and answers 0.
  EXPECT_EQ(_x_player_destroyPlayInstance(h264), 0);
  EXPECT_EQ(_x_player_uninitPlayLib(), 1);
}

TEST_F(PlayerExports, HandlesNotRegisteredGiveZero) {
  int not_a_player = 0;
  PlayerHandle destroyed = _x_player_createPlayInstance(0);
  ASSERT_NE(destroyed, nullptr);
  ASSERT_EQ(_x_player_destroyPlayInstance(destroyed), 1);
  // Three kinds of bad handle: null, the address of a local int that was never registered, and a
  // freed handle. The check at the end shows the int was never written through.
  const std::pair<const char*, PlayerHandle> handles[] = {
      {"null", nullptr}, {"never created", &not_a_player}, {"destroyed", destroyed}};
  for (const auto& [what, h] : handles) {
    for (const auto& [name, call] : GuardedCalls()) {
      SCOPED_TRACE(std::string(what) + " " + name);
      EXPECT_EQ(call(h), 0);
    }
  }
  // setPlayWnd(7) on a bad handle never reaches the maker, so the handle check runs before any
  // wrapping.
  EXPECT_EQ(wrapped_, 0) << "a window was wrapped for no player";
  EXPECT_EQ(not_a_player, 0);
}

TEST_F(PlayerExports, NullArgumentsGiveZero) {
  PlayerHandle h = _x_player_createPlayInstance(0);
  // The player is started first, so each 0 below comes from the null argument and not from a
  // stopped player.
  ASSERT_EQ(_x_player_startPlay(h), 1);
  int w = 0;
  EXPECT_EQ(_x_player_inputNetFrame(h, nullptr, 64), 0);
  EXPECT_EQ(_x_player_capturePicture(h, nullptr), 0);
  EXPECT_EQ(_x_player_capturePictureBuf(h, nullptr), 0);
  EXPECT_EQ(_x_player_getPlayPicSize(h, &w, nullptr), 0);
  EXPECT_EQ(_x_player_getPlayPicSize(h, nullptr, &w), 0);
  EXPECT_EQ(_x_player_setOsdString(h, 0, nullptr), 0);
  // Every input above was refused, so nothing is queued.
  EXPECT_EQ(_x_player_getListFrameNum(h), 0);
  EXPECT_EQ(_x_player_destroyPlayInstance(h), 1);
}

// One wrapper per window id, kept while the player lives; 0 is no window; getPlayWnd gives the
// id back.
TEST_F(PlayerExports, WindowIds) {
  PlayerHandle mjpeg = _x_player_createPlayInstance(1);
  PlayerHandle h264 = _x_player_createPlayInstance(0);
  EXPECT_EQ(_x_player_getPlayWnd(mjpeg), 0u);
  // Trace of wrapped_: id 5 makes 1, id 6 makes 2, and id 5 again reuses its wrapper, so the count
  // stays 2.
  EXPECT_EQ(_x_player_setPlayWnd(mjpeg, 5), 1);
  EXPECT_EQ(_x_player_getPlayWnd(mjpeg), 5u);
  EXPECT_EQ(_x_player_setPlayWnd(mjpeg, 6), 1);
  EXPECT_EQ(_x_player_setPlayWnd(mjpeg, 5), 1);
  EXPECT_EQ(wrapped_, 2) << "id 5 was wrapped twice";
  EXPECT_EQ(_x_player_setPlayWnd(mjpeg, 0), 1) << "the MJPEG player takes no window";
  EXPECT_EQ(_x_player_getPlayWnd(mjpeg), 0u);
  // The unwrappable id is refused with 0, and the window stays 0 as it was.
  EXPECT_EQ(_x_player_setPlayWnd(mjpeg, kUnwrappable), 0);
  EXPECT_EQ(_x_player_getPlayWnd(mjpeg), 0u);

  // The same id 5 on another player is wrapped again, which makes 3.
  EXPECT_EQ(_x_player_setPlayWnd(h264, 5), 1);
  EXPECT_EQ(wrapped_, 3) << "each player wraps its own";
  EXPECT_EQ(_x_player_setPlayWnd(h264, 0), 0) << "the H.264 player keeps its window";
  EXPECT_EQ(_x_player_getPlayWnd(h264), 5u);
  EXPECT_EQ(_x_player_destroyPlayInstance(mjpeg), 1);
  EXPECT_EQ(_x_player_destroyPlayInstance(h264), 1);
}

// A host sizes its buffer from getPlayPicSize: a picture of another size is not written into
// it, until the host has asked for the size again.
TEST_F(PlayerExports, SnapshotBufferFollowsTheReportedSize) {
  // Two recorded clips of different picture sizes, so the size changes during one play.
  const std::vector<Packet> small = Clip("testsrc_176x144.pkt");
  const std::vector<Packet> big = Clip("testsrc_320x240.pkt");
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(big.empty());
  PlayerHandle h = _x_player_createPlayInstance(0);
  std::shared_ptr<PlayerEntry> entry = PlayerRegistry::Instance().Find(h);
  ASSERT_TRUE(entry);
  // Window id 1 gives the player a headless window to draw on.
  ASSERT_EQ(_x_player_setPlayWnd(h, 1), 1);
  ASSERT_EQ(_x_player_startPlay(h), 1);
  // size_is reads the player directly through the entry, not through the export, so checking the
  // size here does not count as the host asking for it.
  auto size_is = [&](int want_w, int want_h) {
    int w = 0, hh = 0;
    return entry->player().getPlayPicSize(&w, &hh) && w == want_w && hh == want_h;
  };
  auto feed = [&](const std::vector<Packet>& clip, int want_w, int want_h) {
    for (const Packet& p : clip) {
      // Feeding waits while 10 or more frames are queued, so it does not run far ahead of
      // decoding. feed returns as soon as the decoded size matches, or waits for it after the clip
      // ends.
      WaitUntil([&] { return _x_player_getListFrameNum(h) < 10; });
      _x_player_inputNetFrame(h, p.data(), static_cast<int>(p.size()));
      if (size_is(want_w, want_h)) return true;
    }
    return WaitUntil([&] { return size_is(want_w, want_h); });
  };
  ASSERT_TRUE(feed(small, 176, 144));
  int w = 0, hh = 0;
  // Through the export the host now asks for the size, and it is 176x144.
  ASSERT_EQ(_x_player_getPlayPicSize(h, &w, &hh), 1);
  EXPECT_EQ(w, 176);
  EXPECT_EQ(hh, 144);

  ASSERT_TRUE(feed(big, 320, 240));
  // The buffer is sized for 176x144 and filled with 0xEE; the picture is now 320x240, so the
  // capture must refuse and leave every byte as it was.
  std::vector<uint8_t> buffer(54 + 4 * 176 * 144, 0xEE);
  EXPECT_EQ(_x_player_capturePictureBuf(h, buffer.data()), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE)) << "buffer written";

  // Asking for the size again makes 320x240 the reported size, after which a buffer of 54 +
  // 4*320*240 bytes is accepted.
  ASSERT_EQ(_x_player_getPlayPicSize(h, &w, &hh), 1);
  ASSERT_EQ(w, 320);
  buffer.assign(54 + 4 * 320 * 240, 0xEE);
  std::atomic<bool> served{false};
  // Calls refreshLastPicture every 5 ms until the capture has returned; the capture is expected to
  // succeed while these refreshes run.
  std::thread refresher([&] {
    while (!served) {
      _x_player_refreshLastPicture(h);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(_x_player_capturePictureBuf(h, buffer.data()), 1);
  served = true;
  refresher.join();
  // The captured buffer starts with the BMP signature "BM".
  EXPECT_EQ(buffer[0], 'B');
  EXPECT_EQ(buffer[1], 'M');
  // The test's own reference is dropped before the destroy, so the player is not kept alive past
  // it.
  entry.reset();
  EXPECT_EQ(_x_player_destroyPlayInstance(h), 1);
}

// Destroys racing packets and snapshots on other threads: every call either runs on a live
// player or gives 0 (ASan and TSan watch the rest).
TEST_F(PlayerExports, DestroyRacingCalls) {
  const std::vector<Packet> clip = Clip("testsrc_176x144.pkt");
  ASSERT_FALSE(clip.empty());
  TempDir dir;
  const std::string shot = (dir.path() / "shot.bmp").string();
  // Both threads read this handle; it starts null, so their first calls are refused.
  std::atomic<PlayerHandle> current{nullptr};
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    // The feeder cycles through the clip by index modulo its length until `done` is set.
    for (size_t n = 0; !done; ++n) {
      const Packet& p = clip[n % clip.size()];
      _x_player_inputNetFrame(current.load(), p.data(), static_cast<int>(p.size()));
    }
  });
  std::thread snapper([&] {
    while (!done) _x_player_capturePicture(current.load(), shot.c_str());
  });
  for (int round = 0; round < 30; ++round) {
    // round % 2 alternates between type 0 (H.264) and type 1 (MJPEG).
    PlayerHandle h = _x_player_createPlayInstance(round % 2);
    ASSERT_NE(h, nullptr);
    _x_player_startPlay(h);
    current = h;
    // After 3 ms the handle is destroyed while the threads may still be using it. `current` keeps
    // the freed handle until the next round stores a new one, so the threads also call with a
    // destroyed handle.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(_x_player_destroyPlayInstance(h), 1);
  }
  done = true;
  feeder.join();
  snapper.join();
}

// Talk on SDL's disk driver, whose microphone reads a file.
class TalkExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // 40 KiB of bytes, each (i*7) & 0x7F, written as the microphone's input file.
    std::vector<char> pcm(1024 * 40);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 7) & 0x7F);
    std::ofstream(dir_.path() / "in.raw", std::ios::binary).write(pcm.data(), pcm.size());
    // The disk driver reads capture from in.raw and writes playback to out.raw, with a short delay
    // between blocks.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_.path() / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir_.path() / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);
  }
  void TearDown() override {
    // The dummy driver is set back, so later tests do not open files in this fixture's removed
    // directory.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(TalkRegistry::Instance().Count(), 0u);
  }

  struct Blocks {
    std::atomic<int> count{0};
    std::atomic<int> wrong_length{0};
    // Counts every block and every block whose length is not 256; returning 0 keeps the capture
    // going.
    static int Callback(const uint8_t*, int length, void* user) {
      auto* self = static_cast<Blocks*>(user);
      if (length != 256) ++self->wrong_length;
      ++self->count;
      return 0;
    }
  };
  TempDir dir_;
};

TEST_F(TalkExports, StartTwiceKeepsOneCaptureAndDestroyStopsIt) {
  Blocks blocks;
  TalkHandle t = _x_player_createDualtalkInstance();
  ASSERT_NE(t, nullptr);
  // A null callback is refused before anything starts.
  EXPECT_EQ(_x_player_StartDualTalk(t, nullptr, &blocks), 0) << "no callback";
  ASSERT_EQ(_x_player_StartDualTalk(t, &Blocks::Callback, &blocks), 1);
  // A second start on a running talk answers 1 without opening a second capture.
  EXPECT_EQ(_x_player_StartDualTalk(t, &Blocks::Callback, &blocks), 1);
  ASSERT_TRUE(WaitUntil([&] { return blocks.count >= 3; }));
  EXPECT_EQ(_x_player_StopDualTalk(t), 1);
  const int after_stop = blocks.count;
  // Started again after a stop: one device again, blocks flow.
  ASSERT_EQ(_x_player_StartDualTalk(t, &Blocks::Callback, &blocks), 1);
  ASSERT_TRUE(WaitUntil([&] { return blocks.count >= after_stop + 2; }));
  // Destroyed while capturing: nothing arrives after it has returned.
  EXPECT_EQ(_x_player_destroyDualtalkInstance(t), 1);
  const int after_destroy = blocks.count;
  // If any block arrived in the 150 ms after the destroy returned, the count would change.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(blocks.count, after_destroy);
  EXPECT_EQ(blocks.wrong_length, 0);
  // A stale handle is refused.
  EXPECT_EQ(_x_player_StartDualTalk(t, &Blocks::Callback, &blocks), 0);
  EXPECT_EQ(_x_player_StopDualTalk(t), 0);
  EXPECT_EQ(_x_player_destroyDualtalkInstance(t), 0);
  EXPECT_EQ(_x_player_destroyDualtalkInstance(nullptr), 0);
  EXPECT_EQ(_x_player_StopDualTalk(nullptr), 0);
}

TEST_F(TalkExports, NoMicrophone) {
  // With an unknown driver the start fails with 0, but stop and destroy still answer 1 and no
  // block is delivered.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Blocks blocks;
  TalkHandle t = _x_player_createDualtalkInstance();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(_x_player_StartDualTalk(t, &Blocks::Callback, &blocks), 0);
  EXPECT_EQ(_x_player_StopDualTalk(t), 1);
  EXPECT_EQ(_x_player_destroyDualtalkInstance(t), 1);
  EXPECT_EQ(blocks.count, 0);
}

// A destroy from inside the talk callback returns and ends the capture.
TEST_F(TalkExports, DestroyFromInsideTheCallback) {
  struct Host {
    TalkHandle talk = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> destroyed{-1};
    static int Callback(const uint8_t*, int, void* user) {
      auto* self = static_cast<Host*>(user);
      // Only the first call destroys, from inside the callback; later calls only count.
      if (self->calls++ == 0) self->destroyed = _x_player_destroyDualtalkInstance(self->talk);
      return 0;
    }
  } host;
  host.talk = _x_player_createDualtalkInstance();
  ASSERT_EQ(_x_player_StartDualTalk(host.talk, &Host::Callback, &host), 1);
  ASSERT_TRUE(WaitUntil([&] { return host.destroyed != -1; }));
  EXPECT_EQ(host.destroyed, 1);
  // After reaper::WaitIdle returns, exactly one callback must have run.
  reaper::WaitIdle();
  EXPECT_EQ(host.calls, 1);
}

// The eight level functions act on the speakers' and the microphone's own controls.
TEST(LevelExports, LinesOnAStandInCard) {
  Card card;
  platform::media::SetAudioMixerFactoryForTesting([&card]() -> std::unique_ptr<AudioMixer> {
    return card.opens ? std::make_unique<FakeMixer>(&card) : nullptr;
  });
  using Line = AudioMixer::Line;
  using Kind = AudioMixer::Kind;
  EXPECT_EQ(_x_player_setPlayVolume(50), 0);
  EXPECT_EQ(_x_player_setMicPlayVolume(150), 0);
  // 50% of 65535 is 32767.5, stored as 32767; 150% is held at 65535.
  EXPECT_EQ((card.values[{Line::kSpeakers, Kind::kVolume}]), 32767);
  EXPECT_EQ((card.values[{Line::kMicrophone, Kind::kVolume}]), 65535);
  // Reading back, 32767 * 100 / 65535 is 49.998, which gives 49; 65535 gives 100.
  EXPECT_EQ(_x_player_getPlayVolume(), 49);
  EXPECT_EQ(_x_player_getMicPlayVolume(), 100);
  EXPECT_EQ(_x_player_setMute(1), 0);
  EXPECT_EQ(_x_player_getMute(), 1);
  EXPECT_EQ(_x_player_getMicMute(), 0);
  EXPECT_EQ(_x_player_setMicMute(1), 0);
  EXPECT_EQ(_x_player_getMicMute(), 1);

  // With the microphone gone, its setters give ZELVIO_E_FAIL, its volume -1 and its mute 0, while
  // the speakers still answer.
  card.microphone = false;
  EXPECT_EQ(_x_player_setMicPlayVolume(10), ZELVIO_E_FAIL);
  EXPECT_EQ(_x_player_getMicPlayVolume(), -1);
  EXPECT_EQ(_x_player_setMicMute(0), ZELVIO_E_FAIL);
  EXPECT_EQ(_x_player_getMicMute(), 0);
  EXPECT_EQ(_x_player_getPlayVolume(), 49) << "the speakers are still there";

  // With reads failing the getters give -1 and 0; with opens failing the setters give
  // ZELVIO_E_FAIL.
  card.reads = false;
  EXPECT_EQ(_x_player_getPlayVolume(), -1);
  EXPECT_EQ(_x_player_getMute(), 0) << "a failed read is not muted";
  card.opens = false;
  EXPECT_EQ(_x_player_setPlayVolume(50), ZELVIO_E_FAIL);
  EXPECT_EQ(_x_player_setMute(0), ZELVIO_E_FAIL);
  // The factory is reset so later tests do not use this card.
  platform::media::SetAudioMixerFactoryForTesting(nullptr);
}

}  // namespace
