// Tests of the H.264 player: the queue policy, the key-frame gate, decoding into a headless
// window, sound, snapshots, recording with its restarts, and a camera stream end to end.
#include "player/media/net_h264_stream_play.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/player_test_util.h"
#include "player/net/tcp_net_device.h"
#include "testing/media_server.h"

namespace {

using namespace player_test;
using platform::media::HeadlessVideoWindow;

class PlayerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CNetH264StreamPlay> Make(int64_t period_ms) {
    auto player =
        std::make_unique<CNetH264StreamPlay>(std::make_unique<FakeSpeaker>(speaker_), period_ms);
    player->setPlayWnd(&window_);
    return player;
  }
  static int Input(CNetH264StreamPlay& player, const Packet& p) {
    return player.inputNetFrame(p.data(), static_cast<int>(p.size()));
  }
  // Feeds packets one at a time, each after the previous one was taken from the queue.
  static void FeedPaced(CNetH264StreamPlay& player, const std::vector<Packet>& packets) {
    for (const Packet& p : packets) {
      ASSERT_EQ(Input(player, p), 1);
      ASSERT_TRUE(WaitUntil([&] { return player.getListFrameNum() == 0; }));
    }
  }
  // Feeds packets one at a time, each after the previous one was drawn.
  void FeedDrawn(CNetH264StreamPlay& player, const std::vector<Packet>& packets) {
    for (const Packet& p : packets) {
      const int drawn = window_.presents();
      ASSERT_EQ(Input(player, p), 1);
      ASSERT_TRUE(WaitUntil([&] { return window_.presents() == drawn + 1; }));
    }
  }
  RecordParam Recording(const char* name = "cam") { return RecordingIn(dir_.path(), name); }
  std::vector<fs::path> RecordedFiles() {
    return avi_test::RecordingsInOrder(dir_.path() / "RecordFiles");
  }

  TempDir dir_;
  std::shared_ptr<SpeakerState> speaker_ = std::make_shared<SpeakerState>();
  HeadlessVideoWindow window_{{0, 0, 320, 240}};
};

TEST_F(PlayerTest, InputIsCheckedBeforeAnythingElse) {
  auto player = Make(kNeverMs);
  Packet too_long_claim = MakePacket(kPacketH264Frame, 16);
  too_long_claim[16] = 17;  // the header claims one byte more than was handed in
  const Packet largest = MakePacket(kPacketH264Frame, CNetH264StreamPlay::kMaxPayload);
  const Packet larger = MakePacket(kPacketH264Frame, CNetH264StreamPlay::kMaxPayload + 1);
  const Packet fine = MakePacket(kPacketH264Frame, 16);

  EXPECT_EQ(Input(*player, fine), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
  struct Case {
    const char* what;
    const uint8_t* data;
    int length;
    int result;
  };
  const Case cases[] = {
      {"null", nullptr, 64, 0},
      {"shorter than a header", fine.data(), 31, 0},
      {"header claims more", too_long_claim.data(), static_cast<int>(too_long_claim.size()), 0},
      {"above the entry size", larger.data(), static_cast<int>(larger.size()), 0},
      {"largest", largest.data(), static_cast<int>(largest.size()), 1},
      {"header only", fine.data(), 32, 0},  // its length field says 16 more bytes
      {"fine", fine.data(), static_cast<int>(fine.size()), 1},
  };
  int queued = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(player->inputNetFrame(c.data, c.length), c.result);
    queued += c.result;
    EXPECT_EQ(player->getListFrameNum(), queued);
  }
  EXPECT_EQ(player->startPlay(), 1) << "a second start";
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->getListFrameNum(), 0) << "stop empties the queue";
  EXPECT_EQ(player->stopPlay(), 1);
}

TEST_F(PlayerTest, BacklogSkipsToTheNextKeyFrame) {
  auto player = Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  const Packet key = MakePacket(kPacketH264KeyFrame, 8);
  const Packet frame = MakePacket(kPacketH264Frame, 8);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(Input(*player, frame), 1);
  EXPECT_EQ(player->getListFrameNum(), 25);
  EXPECT_EQ(Input(*player, MakePacket(kPacketAudio, 512)), 1);
  EXPECT_EQ(player->getListFrameNum(), 25) << "audio never queues";

  Input(*player, frame);  // dropped; drop mode on
  Input(*player, frame);  // dropped while in drop mode
  EXPECT_EQ(player->getListFrameNum(), 25);
  Input(*player, key);  // queued; drop mode off
  EXPECT_EQ(player->getListFrameNum(), 26);
  Input(*player, frame);  // 26 queued: dropped, drop mode on again
  EXPECT_EQ(player->getListFrameNum(), 26);

  // Key frames alone fill the queue to its limit and no further.
  for (int i = 0; i < 100; ++i) Input(*player, key);
  EXPECT_EQ(player->getListFrameNum(), 50);
  Input(*player, MakePacket(0x20, 4));
  EXPECT_EQ(player->getListFrameNum(), 50);
}

TEST_F(PlayerTest, OtherTypesQueueButAreNeverDecoded) {
  auto player = Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  EXPECT_EQ(Input(*player, MakePacket(0x20, 4)), 1);
  EXPECT_EQ(Input(*player, MakePacket(kPacketJpeg, 4)), 1);
  EXPECT_EQ(player->getListFrameNum(), 2);

  // A key frame's bytes under another type are taken off the queue and thrown away: nothing is
  // drawn, and the gate still waits for a real key frame.
  const std::vector<Packet> clip = Clip("testsrc_176x144.pkt");
  auto fast = Make(kFastMs);
  ASSERT_EQ(fast->startPlay(), 1);
  for (uint8_t type : {uint8_t{2}, uint8_t{kPacketJpeg}, uint8_t{0x20}, uint8_t{200}}) {
    Packet disguised = clip[0];
    disguised[4] = type;
    FeedPaced(*fast, {disguised});
  }
  FeedPaced(*fast, {clip[1]});
  EXPECT_EQ(window_.presents(), 0);
  FeedPaced(*fast, {clip[0]});
  EXPECT_TRUE(WaitUntil([&] { return window_.presents() == 1; }));
}

// Without a decode timer the owner decodes: nothing is taken until it asks, then every queued
// packet at once, in order.
TEST_F(PlayerTest, ManualDecodeTakesTheWholeQueueOnRequest) {
  const std::vector<Packet> clip = Clip("testsrc_320x240.pkt");
  ASSERT_GE(clip.size(), 5u);
  auto player = Make(CNetH264StreamPlay::kManualDecode);
  EXPECT_EQ(player->decodeQueued(), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(Input(*player, clip[i]), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no thread takes any meanwhile
  EXPECT_EQ(player->getListFrameNum(), 5);
  EXPECT_EQ(player->decodeQueued(), 5);
  EXPECT_EQ(player->getListFrameNum(), 0);
  EXPECT_EQ(window_.presents(), 5);
  int w = 0, h = 0;
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 1);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(player->stopPlay(), 1);
}

// Frames before the first key frame are dropped undecoded; from the key frame on every packet
// becomes a picture in the window.
TEST_F(PlayerTest, DecodesFromTheFirstKeyFrameIntoTheWindow) {
  const std::vector<Packet> clip = Clip("testsrc_320x240.pkt");
  ASSERT_EQ(clip.size(), 50u);
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  FeedPaced(*player, {clip.begin() + 1, clip.begin() + 10});
  EXPECT_EQ(window_.presents(), 0);
  int w = -1, h = -1;
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(player->refreshLastPicture(), 0) << "no picture yet";

  FeedPaced(*player, clip);
  ASSERT_TRUE(WaitUntil([&] { return window_.presents() == 50; }));
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 1);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);

  // The last picture is drawn again on request, the same as the decode thread drew it.
  const platform::media::Canvas before = window_.Screen();
  EXPECT_EQ(player->refreshLastPicture(), 1);
  EXPECT_EQ(window_.presents(), 51);
  const platform::media::Canvas after = window_.Screen();
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), static_cast<size_t>(before.pitch()) * 240));

  // Damaged data costs that packet only.
  Packet damaged = clip[5];
  std::memset(damaged.data() + 40, 0xFF, damaged.size() - 40);
  FeedPaced(*player, {damaged, clip[0], clip[1]});
  ASSERT_TRUE(WaitUntil([&] { return window_.presents() >= 53; }));

  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 0);
  EXPECT_EQ(player->refreshLastPicture(), 0);
  // Playing again starts from a key frame once more.
  ASSERT_EQ(player->startPlay(), 1);
  const int presents = window_.presents();
  FeedPaced(*player, {clip[1], clip[2]});
  EXPECT_EQ(window_.presents(), presents);
}

TEST_F(PlayerTest, SoundPlaysOnlyWholeBlocksWhileOn) {
  auto player = Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  int16_t pcm[1024];
  for (int i = 0; i < 1024; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.1));
  ImaAdpcmCodec encoder;
  Packet block = MakePacket(kPacketAudio, 512);
  encoder.encode(pcm, sizeof pcm, block.data() + 32);
  int16_t expected[1024];
  ImaAdpcmCodec decoder;
  decoder.decode(block.data() + 32, 512, expected);

  Input(*player, block);
  EXPECT_TRUE(speaker_->played.empty()) << "sound off";
  EXPECT_EQ(player->closeSound(), 1);
  ASSERT_EQ(player->openSound(), 1);
  EXPECT_EQ(player->openSound(), 0);
  Input(*player, block);
  Input(*player, MakePacket(kPacketAudio, 511));
  Input(*player, MakePacket(kPacketAudio, 1024));
  ASSERT_EQ(speaker_->played.size(), 1u);
  ASSERT_EQ(speaker_->played[0].size(), 2048u);
  EXPECT_EQ(0, std::memcmp(speaker_->played[0].data(), expected, 2048));
  EXPECT_EQ(player->closeSound(), 1);
  Input(*player, block);
  EXPECT_EQ(speaker_->played.size(), 1u);
  EXPECT_EQ(player->closeSound(), 1);

  speaker_->refuse = true;
  EXPECT_EQ(player->openSound(), 0) << "speakers refused";
}

// Sound switched on from one thread while another is still switching it off (its queued
// sound playing out): the switch-on waits for the switch-off, so sound that is reported on
// really plays.
TEST_F(PlayerTest, SoundOnWaitsForASoundOffInProgress) {
  auto player = Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  const Packet block = MakePacket(kPacketAudio, 512);
  ASSERT_EQ(player->openSound(), 1);
  {
    std::lock_guard<std::mutex> lock(speaker_->mutex);
    speaker_->hold = true;
  }
  Input(*player, block);  // still playing when the switch-off comes

  std::thread off([&] { EXPECT_EQ(player->closeSound(), 1); });
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    speaker_->ReleaseHeld();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(speaker_->mutex);
    speaker_->hold = false;
  }
  const int opened = player->openSound();
  off.join();
  release.join();

  ASSERT_EQ(opened, 1);
  const size_t before = speaker_->played.size();
  Input(*player, block);
  EXPECT_EQ(speaker_->played.size(), before + 1) << "sound reported on, but nothing plays";
  EXPECT_EQ(player->openSound(), 0);
}

TEST_F(PlayerTest, SettingsAndRefusals) {
  auto player = Make(kNeverMs);
  OsdItem item{};
  EXPECT_EQ(player->setOsdString(16, &item), 0);
  EXPECT_EQ(player->setOsdString(-1, &item), 0);
  EXPECT_EQ(player->setOsdString(0, nullptr), 0);
  EXPECT_EQ(player->setOsdString(15, &item), 1);
  EXPECT_EQ(player->removeOsdstring(16), 0);
  EXPECT_EQ(player->removeOsdstring(15), 1);

  HeadlessVideoWindow other({0, 0, 10, 10});
  EXPECT_EQ(player->getPlayWnd(), &window_);
  EXPECT_EQ(player->setPlayWnd(nullptr), 0);
  EXPECT_EQ(player->getPlayWnd(), &window_);
  EXPECT_EQ(player->setPlayWnd(&other), 1);
  EXPECT_EQ(player->getPlayWnd(), &other);

  EXPECT_EQ(player->adjustViewArea(1, 2, 3, 4), 1);
  EXPECT_EQ(player->setRenderEffect(3), 1);
  EXPECT_EQ(player->renderActualProportion(1), 1);

  const fs::path shot = dir_.path() / "shot.bmp";
  std::vector<uint8_t> buffer(54 + 4 * 320 * 240);
  EXPECT_EQ(player->capturePicture(shot.c_str()), 0) << "stopped";
  EXPECT_EQ(player->capturePictureBuf(buffer.data(), buffer.size()), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(player->capturePicture(shot.c_str()), 0) << "no picture came";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_EQ(player->capturePictureBuf(buffer.data(), buffer.size()), 0) << "size unknown";
}

// The snapshot is the picture as decoded: the same pixels the conversion of the decoder's
// output gives, whatever the window's effect.
TEST_F(PlayerTest, SnapshotMatchesTheDecodedPicture) {
  const std::vector<Packet> clip = Clip("testsrc_176x144.pkt");
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  player->setRenderEffect(1);
  FeedPaced(*player, {clip[0], clip[1], clip[2]});
  ASSERT_TRUE(WaitUntil([&] { return window_.presents() == 3; }));

  // The picture of the third packet, decoded and converted on the side.
  int handle = 0;
  ASSERT_EQ(H264_decoder_create(&handle), 1);
  std::vector<uint8_t> yuv(CNetH264StreamPlay::kPictureBytes);
  H264DecodeParams p{};
  for (int i = 0; i < 3; ++i) {
    p = {clip[i].data() + 32,
         static_cast<int32_t>(clip[i].size() - 32),
         yuv.data(),
         static_cast<int32_t>(yuv.size()),
         0,
         0};
    ASSERT_EQ(H264_decoder_decode(handle, &p), 1);
  }
  H264_decoder_destroy(handle);
  platform::media::Canvas picture(176, 144);
  DDrawRenderer::convertYuv(yuv.data(), 176, 144, picture.data(), picture.pitch());
  const std::vector<uint8_t> expected = DDrawRenderer::bitmapBytes(picture);

  // Served by the redraw of the last picture, since no new packet comes.
  std::vector<uint8_t> buffer(54 + 4 * 176 * 144, 0xEE);
  std::thread refresher([&] {
    WaitUntil([&] { return false; }, 50);
    player->refreshLastPicture();
  });
  EXPECT_EQ(player->capturePictureBuf(buffer.data(), buffer.size()), 1);
  refresher.join();
  EXPECT_EQ(buffer, expected);
}

TEST_F(PlayerTest, RecordsWhileStoppedAndRestartsOnNewWidthAndSound) {
  const std::vector<Packet> big = Clip("testsrc_320x240.pkt");
  const std::vector<Packet> small = Clip("testsrc_176x144.pkt");
  auto player = Make(kFastMs);

  // Stopped: packets are refused for playing but still recorded (from the key frame on).
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  EXPECT_EQ(player->getrecordstatus(), 1);
  EXPECT_EQ(player->startlocalrecord(Recording("other")), 1) << "already recording";
  for (const Packet& p : small) EXPECT_EQ(Input(*player, p), 0);
  EXPECT_EQ(player->stoplocalrecord(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0);
  std::vector<fs::path> files = RecordedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Probe(files[0]), "h264,176,144,50");
  fs::remove_all(dir_.path() / "RecordFiles");

  // Playing: the first picture sizes the file, a new width starts the next one.
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedDrawn(*player, big);
  FeedDrawn(*player, small);
  files = RecordedFiles();
  player->stoplocalrecord();
  // 0 x 0 until the first picture (one frame); 320 x 240 from its next key frame on, up to the
  // small clip's first picture; then 176 x 144 from the small clip's second key frame.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Probe(files[1]), "h264,320,240,26");
  EXPECT_EQ(Probe(files[2]), "h264,176,144,25");
  fs::remove_all(dir_.path() / "RecordFiles");

  // Switching sound starts a new file each way.
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedPaced(*player, {small[0]});
  ASSERT_EQ(player->openSound(), 1);
  FeedPaced(*player, {small[0]});
  ASSERT_EQ(player->closeSound(), 1);
  FeedPaced(*player, {small[0]});
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0) << "stop ends the recording";
  EXPECT_EQ(RecordedFiles().size(), 3u);
}

// A camera that changes only its picture height keeps the file it is recorded into.
TEST_F(PlayerTest, NewHeightAloneKeepsTheFile) {
  const std::vector<Packet> first = Clip("testsrc_320x240.pkt");
  const fs::path made = dir_.path() / "clip";
  const char* source = std::getenv("ZV_SOURCE_DIR");
  ASSERT_TRUE(RunProgram({"sh", std::string(source ? source : ".") + "/testing/make_h264_clip.sh",
                          made.string(), "320", "176", "25", "25"})
                  .has_value())
      << "ffmpeg with libx264";
  const std::vector<Packet> second = ReadPackets(made.string() + ".pkt");
  ASSERT_EQ(second.size(), 25u);

  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedDrawn(*player, first);
  FeedDrawn(*player, second);
  player->stoplocalrecord();
  int w = 0, h = 0;
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 1);
  EXPECT_EQ(h, 176);
  // The 0 x 0 file of the first key frame, then one file from the next key frame on.
  const std::vector<fs::path> files = RecordedFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(Probe(files[1]), "h264,320,240,50");
}

// A recording whose next file cannot be opened ends, rather than claiming a file that is not
// there.
TEST_F(PlayerTest, RefusedRecordingIsNotReportedAsRunning) {
  auto player = Make(kNeverMs);
  RecordParam bad = Recording("../escape");
  EXPECT_EQ(player->startlocalrecord(bad), 0);
  EXPECT_EQ(player->getrecordstatus(), 0);

  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  // The record folder turns into a file, so the restart that switching sound makes fails.
  fs::remove_all(dir_.path() / "RecordFiles");
  std::ofstream(dir_.path() / "RecordFiles") << "in the way";
  ASSERT_EQ(player->openSound(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0);
  EXPECT_TRUE(player->recordFilePath().empty());
  EXPECT_EQ(player->startlocalrecord(Recording()), 0) << "a new start is tried, not skipped";
}

// The receive thread feeds packets while the host switches everything on and off: no
// operation may crash, deadlock or leave the queue beyond its limit, and a stop leaves nothing
// queued behind it.
TEST_F(PlayerTest, HostCallsRaceTheStream) {
  const std::vector<Packet> big = Clip("testsrc_320x240.pkt");
  const std::vector<Packet> small = Clip("testsrc_176x144.pkt");
  auto player = Make(1);
  std::atomic<bool> done{false};
  std::atomic<int> over_limit{0};
  std::thread receiver([&] {
    const Packet audio = MakePacket(kPacketAudio, 512);
    for (size_t n = 0; !done; ++n) {
      const std::vector<Packet>& clip = (n / 50) % 2 ? small : big;
      Input(*player, clip[n % 50]);
      if (n % 5 == 0) Input(*player, audio);
      if (player->getListFrameNum() > CNetH264StreamPlay::kQueueLimit) ++over_limit;
    }
  });
  std::vector<uint8_t> shot(54 + 4 * 2560 * 1440);
  OsdItem item{};
  std::strncpy(item.text, "cam", sizeof item.text - 1);
  item.position = 10;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(player->startPlay(), 1);
    player->openSound();
    player->startlocalrecord(Recording());
    player->setOsdString(round % 16, &item);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    player->refreshLastPicture();
    player->capturePictureBuf(shot.data(), shot.size());
    int w = 0, h = 0;
    player->getPlayPicSize(&w, &h);
    player->closeSound();
    player->removeOsdstring(round % 16);
    if (round % 3 == 0) player->stoplocalrecord();
    ASSERT_EQ(player->stopPlay(), 1);
    EXPECT_EQ(player->getListFrameNum(), 0);
    EXPECT_EQ(player->getrecordstatus(), 0);
  }
  done = true;
  receiver.join();
  EXPECT_EQ(over_limit, 0);
}

int OnFrame(const uint8_t* packet, int length, void* user) {
  return static_cast<CNetH264StreamPlay*>(user)->inputNetFrame(packet, length);
}

// A camera streams a clip with sound over loopback: every picture is drawn, the sound plays,
// the recording is a file ffprobe reads, and the snapshot is one of the decoded pictures.
TEST_F(PlayerTest, CameraStreamEndToEnd) {
  const std::vector<Packet> clip = Clip("testsrc_320x240.pkt");
  int16_t pcm[1024] = {};
  for (int i = 0; i < 1024; ++i) pcm[i] = static_cast<int16_t>(6000 * std::sin(i * 0.05));
  ImaAdpcmCodec encoder;
  Packet audio = MakePacket(kPacketAudio, 512);
  encoder.encode(pcm, sizeof pcm, audio.data() + 32);

  fakes::MediaServer server;
  fakes::MediaScript script;
  for (size_t i = 0; i < clip.size(); ++i) {
    script.Write(std::string(clip[i].begin(), clip[i].end()));
    if (i % 5 == 0) script.Write(std::string(audio.begin(), audio.end()));
    script.Pause(10);
  }
  server.QueueScript(script);

  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->openSound(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);

  DeviceInfo camera{};
  std::strncpy(camera.user, "admin", sizeof camera.user - 1);
  std::strncpy(camera.host, "127.0.0.1", sizeof camera.host - 1);
  camera.port = server.port();
  StreamSettings settings;
  settings.connect_timeout_ms = 2000;
  settings.receive_poll_ms = 20;
  settings.resolved_poll_ms = 2;
  CTcpNetDevice device(camera, settings);
  ASSERT_EQ(device.startStream(0, &OnFrame, player.get()), 1);

  ASSERT_TRUE(WaitUntil([&] { return window_.presents() >= 1; }));
  const fs::path shot = dir_.path() / "shot.bmp";
  EXPECT_EQ(player->capturePicture(shot.c_str()), 1);
  ASSERT_TRUE(WaitUntil([&] { return window_.presents() == 50; }))
      << "presents: " << window_.presents();
  device.stopStream();
  player->stoplocalrecord();
  EXPECT_EQ(speaker_->played.size(), 10u);

  const std::vector<fs::path> files = RecordedFiles();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(Probe(files.back()), "h264,320,240,25");
  EXPECT_TRUE(RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name", "-of", "csv=p=0", files.back().string()})
                  .value_or("")
                  .starts_with("pcm_s16le"));

  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  ASSERT_EQ(bmp.size(), 54u + 4 * 320 * 240);
  int handle = 0;
  ASSERT_EQ(H264_decoder_create(&handle), 1);
  std::vector<uint8_t> yuv(CNetH264StreamPlay::kPictureBytes);
  bool matched = false;
  for (const Packet& p : clip) {
    H264DecodeParams params{p.data() + 32,
                            static_cast<int32_t>(p.size() - 32),
                            yuv.data(),
                            static_cast<int32_t>(yuv.size()),
                            0,
                            0};
    ASSERT_EQ(H264_decoder_decode(handle, &params), 1);
    platform::media::Canvas picture(320, 240);
    DDrawRenderer::convertYuv(yuv.data(), 320, 240, picture.data(), picture.pitch());
    if (DDrawRenderer::bitmapBytes(picture) == bmp) matched = true;
  }
  H264_decoder_destroy(handle);
  EXPECT_TRUE(matched) << "the snapshot is none of the clip's pictures";
}

}  // namespace
