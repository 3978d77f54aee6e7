// Tests of what the H.264 player alone does: the queue policy, the key-frame gate, decoding into
// a headless window, sound switched on while it is going off, the renderer's settings, BMP
// snapshots and recording restarts on a new picture size. What both players do alike is tested
// over both in net_stream_play_test.cpp.
#include "player/media/net_h264_stream_play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "player/media/player_fixture.h"
#include "player/media/player_test_util.h"

namespace {

using namespace player_test;
using platform::media::HeadlessVideoWindow;

class PlayerTest : public PlayerFixture<CNetH264StreamPlay> {
 protected:
  PlayerTest() : PlayerFixture({0, 0, 320, 240}) {}

  // Feeds packets one at a time, each after the previous one was taken from the queue.
  static void FeedPaced(CNetH264StreamPlay& player, const std::vector<Packet>& packets) {
    for (const Packet& p : packets) {
      ASSERT_EQ(Input(player, p), 1);
      ASSERT_TRUE(WaitUntil([&] { return player.getListFrameNum() == 0; }));
    }
  }
};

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

// The renderer's settings are taken; a snapshot is refused while stopped, and into a buffer
// also before the first picture (its size is not known).
TEST_F(PlayerTest, SettingsAndRefusals) {
  auto player = Make(kNeverMs);
  EXPECT_EQ(player->adjustViewArea(1, 2, 3, 4), 1);
  EXPECT_EQ(player->setRenderEffect(3), 1);
  EXPECT_EQ(player->renderActualProportion(1), 1);

  const fs::path shot = dir_.path() / "shot.bmp";
  std::vector<uint8_t> buffer(54 + 4 * 320 * 240);
  EXPECT_EQ(player->capturePicture(shot.c_str()), 0) << "stopped";
  EXPECT_EQ(player->capturePictureBuf(buffer.data(), buffer.size()), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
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
  const std::vector<platform::media::Canvas> decoded = DecodedPictures({clip[0], clip[1], clip[2]});
  ASSERT_EQ(decoded.size(), 3u);
  const std::vector<uint8_t> expected = DDrawRenderer::bitmapBytes(decoded[2]);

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

// The first picture sizes the file, a new width starts the next one.
TEST_F(PlayerTest, RecordingRestartsOnNewWidth) {
  const std::vector<Packet> big = Clip("testsrc_320x240.pkt");
  const std::vector<Packet> small = Clip("testsrc_176x144.pkt");
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedDrawn(*player, big);
  FeedDrawn(*player, small);
  const std::vector<fs::path> files = RecordedFiles();
  player->stoplocalrecord();
  // 0 x 0 until the first picture (one frame); 320 x 240 from its next key frame on, up to the
  // small clip's first picture; then 176 x 144 from the small clip's second key frame.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Probe(files[1]), "h264,320,240,26");
  EXPECT_EQ(Probe(files[2]), "h264,176,144,25");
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

}  // namespace
