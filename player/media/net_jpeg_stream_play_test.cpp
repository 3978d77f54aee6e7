// Tests of what the MJPEG player alone does: the queue policy, drawing into a headless window
// (stretch, mirror, on-screen texts), pictures that do not decode, no window or a hidden one,
// the operations it does not offer, JPEG snapshots and recording restarts on a new picture
// width. What both players do alike is tested over both in net_stream_play_test.cpp.
#include "player/media/net_jpeg_stream_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/media/canvas.h"
#include "platform/media/font.h"
#include "player/media/jpeg_test_util.h"
#include "player/media/player_fixture.h"
#include "player/media/player_test_util.h"

namespace {

using namespace player_test;
using platform::media::Canvas;
using platform::media::HeadlessVideoWindow;
using platform::media::Rect;

class JpegPlayerTest : public PlayerFixture<CNetJpegStreamPlay> {
 protected:
  JpegPlayerTest() : PlayerFixture({0, 0, 352, 288}) {}

  // Feeds packets at once and waits until `draws` of them were drawn; the decode thread takes
  // them in order, so when the last one is drawn the ones before it were handled.
  void FeedUntilDrawn(CNetJpegStreamPlay& player, const std::vector<Packet>& packets,
                      int draws = 1) {
    const int drawn = window_.presents();
    for (const Packet& p : packets) ASSERT_EQ(Input(player, p), 1);
    ASSERT_TRUE(WaitUntil([&] { return window_.presents() >= drawn + draws; }));
    ASSERT_TRUE(WaitUntil([&] { return player.queuedFrames() == 0; }));
  }
  // Asks for a snapshot on another thread while `feed` runs rounds until the request ends.
  int SnapshotWhile(CNetJpegStreamPlay& player, const fs::path& path,
                    const std::function<void()>& feed) {
    std::atomic<int> result{-1};
    std::thread shooter([&] { result = player.capturePicture(path.c_str()); });
    while (result < 0) feed();
    shooter.join();
    return result;
  }
};

// The queue grows to 26 and no further: the next packet flushes the backlog and is queued alone.
TEST_F(JpegPlayerTest, QueuePolicy) {
  auto player = Make(kNeverMs);
  const Packet frame = MakePacket(kPacketJpeg, 16);
  ASSERT_EQ(player->startPlay(), 1);
  struct Step {
    const char* what;
    Packet packet;
    int times;
    int queued_after;
  };
  const Step steps[] = {
      {"pictures", frame, 26, 26},
      {"audio never queues", MakePacket(kPacketAudio, 512), 3, 26},
      {"the 27th flushes", frame, 1, 1},
      {"H.264 types queue too", MakePacket(kPacketH264KeyFrame, 8), 1, 2},
      {"and status packets", MakePacket(kPacketStatusVideoLoss, 0), 1, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (int i = 0; i < s.times; ++i) EXPECT_EQ(Input(*player, s.packet), 1);
    EXPECT_EQ(player->queuedFrames(), s.queued_after);
  }
  EXPECT_EQ(player->getListFrameNum(), 0) << "not offered, whatever is queued";
}

// Only type 3 is a picture: the same JPEG under another type is taken off the queue unseen.
TEST_F(JpegPlayerTest, OtherTypesAreDroppedUnseen) {
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  ASSERT_EQ(clip.size(), 12u);
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  std::vector<Packet> disguised;
  for (uint8_t type : {uint8_t{kPacketH264KeyFrame}, uint8_t{kPacketH264Frame}, uint8_t{0x20}}) {
    disguised.push_back(clip[0]);
    disguised.back()[4] = type;
  }
  disguised.push_back(clip[1]);
  FeedUntilDrawn(*player, disguised);
  EXPECT_EQ(window_.presents(), 1);
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(clip[1]), 352, 288)));
}

// Every picture fills the client area, stretched; the last is drawn again on request, also
// after the window moved and was resized; nothing is left to draw after a stop.
TEST_F(JpegPlayerTest, DrawsEveryPictureStretchedOverTheClientArea) {
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  auto player = Make(kFastMs);
  EXPECT_EQ(player->refreshLastPicture(), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
  EXPECT_EQ(player->refreshLastPicture(), 0) << "no picture yet";
  FeedDrawn(*player, clip);
  EXPECT_EQ(window_.presents(), 12);
  const Canvas last = Stretched(Payload(clip.back()), 352, 288);
  EXPECT_TRUE(SameCanvas(window_.Screen(), last));

  EXPECT_EQ(player->refreshLastPicture(), 1);
  EXPECT_EQ(window_.presents(), 13);
  EXPECT_TRUE(SameCanvas(window_.Screen(), last));

  window_.SetScreenRect({40, 30, 240, 180});
  EXPECT_EQ(player->refreshLastPicture(), 1);
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(clip.back()), 200, 150)));
  FeedDrawn(*player, {clip[3]});
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(clip[3]), 200, 150)));

  window_.SetScreenRect({0, 0, 176, 144});
  FeedDrawn(*player, {clip[4], clip[5]});
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(clip[5]), 176, 144)));
  EXPECT_EQ(player->refreshLastPicture(), 1);
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(clip[5]), 176, 144)));

  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->refreshLastPicture(), 0) << "the last picture goes with the stop";
  ASSERT_EQ(player->startPlay(), 1);
  EXPECT_EQ(player->refreshLastPicture(), 0);
}

TEST_F(JpegPlayerTest, EffectsMirrorThePicture) {
  const Packet quadrants = JpegPacket(Jpeg(Quadrants(64, 48)));
  const uint32_t white = 0xFFFFFF, red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
  struct Case {
    int effect;
    uint32_t top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {0, white, red, green, blue}, {1, red, white, blue, green},
      {2, green, blue, white, red}, {3, blue, green, red, white},  // turned by 180 degrees
      {7, white, red, green, blue},
  };
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  // Stretched, and at the picture's own size (where the picture is not copied again).
  for (const Rect& client : {Rect{0, 0, 352, 288}, Rect{0, 0, 64, 48}}) {
    window_.SetScreenRect(client);
    const int w = client.Width(), h = client.Height();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(w) + " wide, effect " + std::to_string(c.effect));
      EXPECT_EQ(player->setRenderEffect(c.effect), 1);
      FeedDrawn(*player, {quadrants});
      for (int twice = 0; twice < 2; ++twice) {
        const Canvas screen = window_.Screen();
        EXPECT_TRUE(Near(screen.Pixel(w / 4, h / 4), c.top_left));
        EXPECT_TRUE(Near(screen.Pixel(3 * w / 4, h / 4), c.top_right));
        EXPECT_TRUE(Near(screen.Pixel(w / 4, 3 * h / 4), c.bottom_left));
        EXPECT_TRUE(Near(screen.Pixel(3 * w / 4, 3 * h / 4), c.bottom_right));
        // A redraw mirrors the saved picture afresh, not the one already mirrored.
        ASSERT_EQ(player->refreshLastPicture(), 1);
      }
    }
  }
}

// On-screen texts: the bands of this player, white with the colour one pixel right and down,
// the time texts of the picture as drawn, slots emptied on removal.
TEST_F(JpegPlayerTest, OnScreenTexts) {
  window_.SetScreenRect({0, 0, 400, 300});
  const Packet black = JpegPacket(Jpeg(Canvas(80, 60)));
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);

  OsdItem corner{};
  std::strncpy(corner.text, "HQ|gy 13", sizeof corner.text - 1);
  corner.fontHeight = 22;
  corner.blue = 255;
  corner.position = 13;
  ASSERT_EQ(player->setOsdString(3, &corner), 1);
  FeedDrawn(*player, {black});
  {
    const Canvas screen = window_.Screen();
    int white_top = 300, white_bottom = -1, blue_top = 300, blue_bottom = -1, right = -1;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) {
        const uint32_t p = screen.Pixel(x, y);
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r > 200 && g > 200 && b > 200) {
          white_top = std::min(white_top, y);
          white_bottom = std::max(white_bottom, y);
          right = std::max(right, x);
        } else if (b > 200 && r < 60 && g < 60) {
          blue_top = std::min(blue_top, y);
          blue_bottom = std::max(blue_bottom, y);
        }
      }
    }
    EXPECT_GE(white_top, 271);
    EXPECT_LE(white_bottom, 295);
    EXPECT_GE(blue_top, 272);
    EXPECT_LE(blue_bottom, 296);
    EXPECT_GT(blue_bottom, white_bottom - 2) << "the colour sits one row lower";
    EXPECT_GT(right, 360) << "right-aligned";
    EXPECT_LE(right, 395);
  }
  ASSERT_EQ(player->removeOsdstring(3), 1);

  // A time text: the item's text, then the local time; a redraw keeps the time it showed.
  OsdItem stamp{};
  std::strncpy(stamp.faceName, "DejaVu Sans", sizeof stamp.faceName - 1);
  std::strncpy(stamp.text, "cam ", sizeof stamp.text - 1);
  stamp.fontHeight = 18;
  stamp.red = 255;
  stamp.showTime = 1;
  stamp.position = 10;
  const auto expected = [&](const std::string& text) {
    Canvas c = Stretched(Payload(black), 400, 300);
    platform::media::FontSpec font{"DejaVu Sans", 18, 0};
    platform::media::DrawText(c, font, text, {5, 5, 395, 29}, platform::media::TextAlign::kLeft,
                              255, 255, 255);
    platform::media::DrawText(c, font, text, {6, 6, 396, 30}, platform::media::TextAlign::kLeft,
                              255, 0, 0);
    return c;
  };
  player->setTimeSource([] { return At(8, 9, 10); });
  ASSERT_EQ(player->setOsdString(0, &stamp), 1);
  FeedDrawn(*player, {black});
  EXPECT_TRUE(SameCanvas(window_.Screen(), expected("cam 2026-03-07 08:09:10")));
  player->setTimeSource([] { return At(23, 59, 58); });
  ASSERT_EQ(player->refreshLastPicture(), 1);
  EXPECT_TRUE(SameCanvas(window_.Screen(), expected("cam 2026-03-07 08:09:10")));
  FeedDrawn(*player, {black});
  EXPECT_TRUE(SameCanvas(window_.Screen(), expected("cam 2026-03-07 23:59:58")));

  ASSERT_EQ(player->removeOsdstring(0), 1);
  FeedDrawn(*player, {black});
  EXPECT_TRUE(SameCanvas(window_.Screen(), Stretched(Payload(black), 400, 300)));
}

// A picture that does not decode is not drawn and changes nothing: the recording keeps its
// file, a redraw shows the last good picture, a waiting snapshot takes the next good one.
TEST_F(JpegPlayerTest, UndecodablePicturesChangeNothing) {
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  const std::string good = Payload(clip[2]);
  const size_t sof = good.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  std::string huge = good;
  huge[sof + 5] = static_cast<char>(0x13);  // 5000 rows
  huge[sof + 6] = static_cast<char>(0x88);
  std::string garbled = good;
  for (size_t i = 2; i < 300; ++i) garbled[i] = static_cast<char>(i * 37);

  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedDrawn(*player, {clip[1]});  // the first picture sizes the file
  ASSERT_EQ(RecordedFiles().size(), 2u);
  const Canvas shown = window_.Screen();

  struct Case {
    const char* what;
    std::string jpeg;
    bool drawn;
  };
  const Case cases[] = {
      {"not a JPEG", std::string(900, 'x'), false},
      {"empty", std::string(), false},
      {"cut in its header", good.substr(0, 60), false},
      {"garbled header", garbled, false},
      {"more than 4096 rows", huge, false},
      {"cut in its scan (decodes, the rest filled)", good.substr(0, good.size() / 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = window_.presents();
    FeedUntilDrawn(*player, {JpegPacket(c.jpeg), clip[1]}, c.drawn ? 2 : 1);
    EXPECT_EQ(window_.presents(), before + (c.drawn ? 2 : 1));
    EXPECT_EQ(RecordedFiles().size(), 2u) << "no restart";
    EXPECT_EQ(player->getrecordstatus(), 1);
    EXPECT_EQ(player->refreshLastPicture(), 1);
    EXPECT_TRUE(SameCanvas(window_.Screen(), shown));
  }

  const fs::path shot = dir_.path() / "shot.jpg";
  const int result = SnapshotWhile(*player, shot, [&] {
    FeedUntilDrawn(*player, {JpegPacket(std::string(900, 'x')), JpegPacket(huge),
                             JpegPacket(garbled), clip[2]});
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(avi_test::ReadAll(shot.string()), good);
}

// No window: pictures are still taken and snapshots served, nothing is drawn anywhere. A
// hidden window is not drawn either.
TEST_F(JpegPlayerTest, NoWindowOrAHiddenOneDrawsNothing) {
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  auto player = Make(kFastMs);
  EXPECT_EQ(player->setPlayWnd(nullptr), 1);
  EXPECT_EQ(player->getPlayWnd(), nullptr);
  ASSERT_EQ(player->startPlay(), 1);
  const fs::path shot = dir_.path() / "shot.jpg";
  size_t next = 0;
  // The player waits 200 ms for the next picture; on a loaded machine the decode thread may
  // not get one through in that time, which says nothing about drawing: ask again then.
  int result = 0;
  for (int tries = 0; result != 1 && tries < 10; ++tries) {
    result = SnapshotWhile(*player, shot, [&] {
      Input(*player, clip[next++ % clip.size()]);
      WaitUntil([&] { return player->queuedFrames() == 0; });
    });
  }
  EXPECT_EQ(result, 1);
  const std::string taken = avi_test::ReadAll(shot.string());
  EXPECT_TRUE(
      std::any_of(clip.begin(), clip.end(), [&](const Packet& p) { return Payload(p) == taken; }));
  EXPECT_EQ(player->refreshLastPicture(), 0);
  EXPECT_EQ(window_.presents(), 0);

  window_.SetVisible(false);
  EXPECT_EQ(player->setPlayWnd(&window_), 1);
  EXPECT_EQ(player->refreshLastPicture(), 0);
  for (const Packet& p : clip) Input(*player, p);
  ASSERT_TRUE(WaitUntil([&] { return player->queuedFrames() == 0; }));
  // The queue is empty once the decode thread took the last picture, not once it handled it:
  // made visible now, that picture could still be drawn. Stopping joins the thread, so every
  // picture fed has met the hidden window.
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(window_.presents(), 0);
  window_.SetVisible(true);
  ASSERT_EQ(player->startPlay(), 1);
  FeedDrawn(*player, {clip[0]});
  EXPECT_EQ(window_.presents(), 1);
}

// Buffer snapshots, the picture size, cuts and the aspect mode are not offered: the picture
// always fills the client area.
TEST_F(JpegPlayerTest, TheSlotsNotOffered) {
  auto player = Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  std::vector<uint8_t> buffer(54 + 4 * 352 * 288);
  int w = -1, h = -1;
  EXPECT_EQ(player->capturePictureBuf(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(player->getPlayPicSize(&w, &h), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(player->adjustViewArea(1, 2, 3, 4), 0);
  EXPECT_EQ(player->renderActualProportion(1), 0);
}

TEST_F(JpegPlayerTest, SnapshotRefusals) {
  auto player = Make(kFastMs);
  const fs::path shot = dir_.path() / "shot.jpg";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(player->capturePicture(shot.c_str()), 0) << "stopped: nothing comes";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

  // A file that cannot be made is not reported as taken.
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  ASSERT_EQ(player->startPlay(), 1);
  const fs::path nowhere = dir_.path() / "missing" / "shot.jpg";
  const int result = SnapshotWhile(*player, nowhere, [&] { FeedUntilDrawn(*player, {clip[0]}); });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "no file left behind";
}

// The first picture sizes the file, a new width starts the next one, a new height alone does
// not.
TEST_F(JpegPlayerTest, RecordingRestartsOnNewWidthNotHeight) {
  const std::vector<Packet> clip = Clip("testsrc_176x144_mjpeg.pkt");
  const Packet wide = JpegPacket(Jpeg(Quadrants(320, 144)));
  const Packet tall = JpegPacket(Jpeg(Quadrants(320, 240)));
  auto player = Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(Recording()), 1);
  FeedDrawn(*player, clip);
  FeedDrawn(*player, {wide, wide, tall, tall});
  FeedDrawn(*player, {clip[0], clip[1]});
  player->stoplocalrecord();
  const std::vector<fs::path> files = RecordedFiles();
  // A packet is recorded as it arrives, before it is decoded: 0 x 0 (the first picture), 176
  // wide (the rest of the clip and the first wide one), 320 wide (from the second wide one to
  // the first of the clip), 176 wide (the last).
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(Probe(files[1]), "mjpeg,176,144,12");
  EXPECT_EQ(Probe(files[2]), "mjpeg,320,144,4");
  EXPECT_EQ(Probe(files[3]), "mjpeg,176,144,1");
}

}  // namespace
