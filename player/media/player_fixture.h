// player_fixture.h
//
// What the stream players' tests share: a player made over a fake speaker and drawing into a
// headless window, packets fed to it one at a time, recordings kept in a temporary folder, a
// fixed local time for the on-screen clock, and the pictures an H.264 clip decodes to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "platform/os/clock.h"
#include "player/media/ddraw_renderer.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/player_test_util.h"

namespace player_test {

// 7 March 2026 at the given time of day.
inline platform::os::LocalTime At(int hour, int minute, int second) {
  platform::os::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 7;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// The pictures the H.264 packets decode to one after another, each converted as the player
// converts it. A packet that makes no picture fails the test and ends the list there.
inline std::vector<platform::media::Canvas> DecodedPictures(const std::vector<Packet>& packets) {
  std::vector<platform::media::Canvas> pictures;
  int handle = 0;
  if (H264_decoder_create(&handle) != 1) {
    ADD_FAILURE() << "no H.264 decoder";
    return pictures;
  }
  std::vector<uint8_t> yuv(CNetH264StreamPlay::kPictureBytes);
  for (const Packet& p : packets) {
    H264DecodeParams params{p.data() + kMediaPacketHeaderSize,
                            static_cast<int32_t>(p.size() - kMediaPacketHeaderSize),
                            yuv.data(),
                            static_cast<int32_t>(yuv.size()),
                            0,
                            0};
    if (H264_decoder_decode(handle, &params) != 1) {
      ADD_FAILURE() << "packet " << pictures.size() << " makes no picture";
      break;
    }
    platform::media::Canvas picture(params.width, params.height);
    DDrawRenderer::convertYuv(yuv.data(), params.width, params.height, picture.data(),
                              picture.pitch());
    pictures.push_back(std::move(picture));
  }
  H264_decoder_destroy(handle);
  return pictures;
}

template <typename Player>
class PlayerFixture : public ::testing::Test {
 protected:
  explicit PlayerFixture(platform::media::Rect window) : window_(window) {}

  std::unique_ptr<Player> Make(int64_t period_ms) {
    auto player = std::make_unique<Player>(std::make_unique<FakeSpeaker>(speaker_), period_ms);
    player->setPlayWnd(&window_);
    return player;
  }
  static int Input(Player& player, const Packet& p) {
    return player.inputNetFrame(p.data(), static_cast<int>(p.size()));
  }
  // Feeds packets one at a time, each after the previous one was drawn.
  void FeedDrawn(Player& player, const std::vector<Packet>& packets) {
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
  platform::media::HeadlessVideoWindow window_;
};

}  // namespace player_test
