// What both stream players do alike, run over each: packets checked before anything else,
// decoding on the owner's thread, sound, the on-screen text slots and the play window,
// snapshots that find no picture, recording (while stopped, its restarts on sound, a refused
// next file), host calls racing the stream, and a camera stream end to end. What one player
// alone does is tested in its own file.
#include "player/media/net_stream_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/media/canvas.h"
#include "player/media/jpeg_test_util.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_fixture.h"
#include "player/media/player_test_util.h"
#include "player/net/tcp_net_device.h"
#include "testing/media_server.h"

// The players the suite runs over, named so that each test's name tells its player.
namespace players {

using namespace player_test;
using platform::media::Canvas;
using platform::media::HeadlessVideoWindow;
using platform::media::Rect;

// What the suite needs to know of the H.264 player.
struct H264 {
  using Player = CNetH264StreamPlay;
  static constexpr uint8_t kVideo = kPacketH264Frame;  // a type queued as a picture
  static constexpr uint8_t kOther = 0x20;              // a type queued, then dropped unseen
  static constexpr bool kListsQueue = true;            // getListFrameNum tells the queue
  static constexpr bool kTakesNullWindow = false;
  static constexpr int kSoundOnAgain = 0;  // openSound while sound is on
  static constexpr Rect kWindow{0, 0, 320, 240};
  static constexpr const char* kClip = "testsrc_320x240.pkt";  // opens with a key frame
  static constexpr const char* kSmallClip = "testsrc_176x144.pkt";
  static constexpr const char* kSmallClipRecorded = "h264,176,144,50";
  static constexpr int kStreamId = 0;
  static constexpr const char* kShotName = "shot.bmp";

  // The picture the last of `fed` made is the one shown (after decoding on the owner's thread).
  static void ExpectShown(Player& player, HeadlessVideoWindow&, const std::vector<Packet>&) {
    int w = 0, h = 0;
    EXPECT_EQ(player.getPlayPicSize(&w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  }
  // The packets a receive thread cycles through while the host switches everything: both
  // clips, 50 packets each, in turn.
  static std::vector<Packet> RaceStream() {
    std::vector<Packet> all = Clip(kClip);
    const std::vector<Packet> small = Clip(kSmallClip);
    all.insert(all.end(), small.begin(), small.end());
    return all;
  }
  // The camera of the end-to-end test: every fifth picture followed by a sound block, 10 ms
  // apart.
  static constexpr int kAudioEvery = 5;
  static constexpr int kPauseMs = 10;
  static void ExpectRecorded(const std::vector<fs::path>& files, const fs::path&, size_t) {
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(Probe(files.back()), "h264,320,240,25");
    EXPECT_TRUE(RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=codec_name", "-of", "csv=p=0", files.back().string()})
                    .value_or("")
                    .starts_with("pcm_s16le"));
  }
  // The snapshot is one of the decoded pictures, as a BMP.
  static void ExpectSnapshot(const fs::path& shot, const std::vector<Packet>& clip) {
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    ASSERT_EQ(bmp.size(), 54u + 4 * 320 * 240);
    const std::vector<Canvas> decoded = DecodedPictures(clip);
    ASSERT_EQ(decoded.size(), clip.size());
    const bool matched = std::any_of(decoded.begin(), decoded.end(), [&](const Canvas& picture) {
      return DDrawRenderer::bitmapBytes(picture) == bmp;
    });
    EXPECT_TRUE(matched) << "the snapshot is none of the clip's pictures";
  }
};

// What the suite needs to know of the MJPEG player.
struct Mjpeg {
  using Player = CNetJpegStreamPlay;
  static constexpr uint8_t kVideo = kPacketJpeg;
  static constexpr uint8_t kOther = kPacketH264Frame;
  static constexpr bool kListsQueue = false;  // not offered: 0 whatever is queued
  static constexpr bool kTakesNullWindow = true;
  static constexpr int kSoundOnAgain = 1;
  static constexpr Rect kWindow{0, 0, 352, 288};
  static constexpr const char* kClip = "testsrc_176x144_mjpeg.pkt";
  static constexpr const char* kSmallClip = "testsrc_176x144_mjpeg.pkt";
  static constexpr const char* kSmallClipRecorded = "mjpeg,176,144,12";
  static constexpr int kStreamId = 3;
  static constexpr const char* kShotName = "shot.jpg";

  static void ExpectShown(Player&, HeadlessVideoWindow& window, const std::vector<Packet>& fed) {
    EXPECT_TRUE(SameCanvas(window.Screen(), Stretched(Payload(fed.back()), 352, 288)));
  }
  // The clip, with a larger picture every seventh packet and a broken one every eleventh.
  static std::vector<Packet> RaceStream() {
    const std::vector<Packet> clip = Clip(kClip);
    const Packet wide = JpegPacket(Jpeg(Quadrants(320, 240)));
    const Packet broken = JpegPacket("\xFF\xD8\xFF garbage");
    std::vector<Packet> all;
    for (size_t n = 0; n < 7 * 11 * clip.size(); ++n)
      all.push_back(n % 7 == 0 ? wide : n % 11 == 0 ? broken : clip[n % clip.size()]);
    return all;
  }
  static constexpr int kAudioEvery = 3;
  static constexpr int kPauseMs = 40;
  // Every picture sent is recorded: the first went into the 0 x 0 file that the recording
  // began with; the rest follow in the file its size started.
  static void ExpectRecorded(const std::vector<fs::path>& files, const fs::path& dir,
                             size_t pictures) {
    ASSERT_EQ(files.size(), 2u);
    int frames = 0;
    for (const fs::path& file : files) {
      const std::vector<avi_test::StreamInfo> streams = avi_test::Probe(file, dir);
      ASSERT_EQ(streams.size(), 2u) << file;
      EXPECT_EQ(streams[0].at("codec_name"), "mjpeg");
      EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
      EXPECT_EQ(streams[1].at("codec_name"), "pcm_s16le");
      EXPECT_EQ(streams[1].at("sample_rate"), "8000");
      frames += std::stoi(streams[0].at("nb_read_frames"));
    }
    EXPECT_EQ(frames, static_cast<int>(pictures));
    EXPECT_EQ(Probe(files[1]).substr(0, 14), "mjpeg,176,144,");
  }
  // The snapshot is one of the pictures sent, byte for byte.
  static void ExpectSnapshot(const fs::path& shot, const std::vector<Packet>& clip) {
    const std::string taken = avi_test::ReadAll(shot.string());
    EXPECT_TRUE(std::any_of(clip.begin(), clip.end(), [&](const Packet& p) {
      return Payload(p) == taken;
    })) << "the snapshot is none of the pictures sent";
  }
};

}  // namespace players

namespace {

using namespace player_test;
using platform::media::HeadlessVideoWindow;
using players::H264;
using players::Mjpeg;

template <typename T>
class StreamPlayerTest : public PlayerFixture<typename T::Player> {
 protected:
  StreamPlayerTest() : PlayerFixture<typename T::Player>(T::kWindow) {}
};

using Players = ::testing::Types<H264, Mjpeg>;
TYPED_TEST_SUITE(StreamPlayerTest, Players);

TYPED_TEST(StreamPlayerTest, InputIsCheckedBeforeAnythingElse) {
  auto player = this->Make(kNeverMs);
  const uint8_t type = TypeParam::kVideo;
  Packet too_long_claim = MakePacket(type, 16);
  too_long_claim[16] = 17;  // the header claims one byte more than was handed in
  const Packet largest = MakePacket(type, CStreamPlayBase::kMaxPayload);
  const Packet larger = MakePacket(type, CStreamPlayBase::kMaxPayload + 1);
  const Packet fine = MakePacket(type, 16);

  EXPECT_EQ(this->Input(*player, fine), 0) << "stopped";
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
    EXPECT_EQ(player->queuedFrames(), queued);
    EXPECT_EQ(player->getListFrameNum(), TypeParam::kListsQueue ? queued : 0);
  }
  EXPECT_EQ(player->startPlay(), 1) << "a second start";
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->queuedFrames(), 0) << "stop empties the queue";
  EXPECT_EQ(player->getListFrameNum(), 0);
  EXPECT_EQ(player->stopPlay(), 1);
}

// Without a decode timer the owner decodes: nothing is taken until it asks, then every queued
// packet at once, in order, drawn on its thread; packets that are no pictures are dropped.
TYPED_TEST(StreamPlayerTest, ManualDecodeTakesTheWholeQueueOnRequest) {
  const std::vector<Packet> clip = Clip(TypeParam::kClip);
  ASSERT_GE(clip.size(), 5u);
  auto player = this->Make(CStreamPlayBase::kManualDecode);
  EXPECT_EQ(player->decodeQueued(), 0) << "stopped";
  ASSERT_EQ(player->startPlay(), 1);
  const std::vector<Packet> fed(clip.begin(), clip.begin() + 5);
  for (const Packet& p : fed) ASSERT_EQ(this->Input(*player, p), 1);
  ASSERT_EQ(this->Input(*player, MakePacket(TypeParam::kOther, 8)), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no thread takes any meanwhile
  EXPECT_EQ(player->queuedFrames(), 6);
  EXPECT_EQ(player->getListFrameNum(), TypeParam::kListsQueue ? 6 : 0);
  EXPECT_EQ(player->decodeQueued(), 5);
  EXPECT_EQ(player->queuedFrames(), 0);
  EXPECT_EQ(player->getListFrameNum(), 0);
  EXPECT_EQ(this->window_.presents(), 5);
  TypeParam::ExpectShown(*player, this->window_, fed);
  EXPECT_EQ(player->stopPlay(), 1);

  auto timed = this->Make(kNeverMs);
  ASSERT_EQ(timed->startPlay(), 1);
  this->Input(*timed, clip[0]);
  EXPECT_EQ(timed->decodeQueued(), 0) << "the decode thread's work";
}

TYPED_TEST(StreamPlayerTest, SoundPlaysOnlyWholeBlocksWhileOn) {
  auto player = this->Make(kNeverMs);
  ASSERT_EQ(player->startPlay(), 1);
  int16_t pcm[1024];
  for (int i = 0; i < 1024; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.1));
  ImaAdpcmCodec encoder;
  Packet block = MakePacket(kPacketAudio, 512);
  encoder.encode(pcm, sizeof pcm, block.data() + 32);
  int16_t expected[1024];
  ImaAdpcmCodec decoder;
  decoder.decode(block.data() + 32, 512, expected);
  auto& speaker = *this->speaker_;

  this->Input(*player, block);
  EXPECT_TRUE(speaker.played.empty()) << "sound off";
  EXPECT_EQ(player->closeSound(), 1);
  ASSERT_EQ(player->openSound(), 1);
  EXPECT_EQ(player->openSound(), TypeParam::kSoundOnAgain) << "already on";
  this->Input(*player, block);
  this->Input(*player, MakePacket(kPacketAudio, 511));
  this->Input(*player, MakePacket(kPacketAudio, 1024));
  ASSERT_EQ(speaker.played.size(), 1u);
  ASSERT_EQ(speaker.played[0].size(), 2048u);
  EXPECT_EQ(0, std::memcmp(speaker.played[0].data(), expected, 2048));
  EXPECT_EQ(player->closeSound(), 1);
  this->Input(*player, block);
  EXPECT_EQ(speaker.played.size(), 1u);
  EXPECT_EQ(player->closeSound(), 1);

  speaker.refuse = true;
  EXPECT_EQ(player->openSound(), 0) << "speakers refused";
}

TYPED_TEST(StreamPlayerTest, TextSlotsAndThePlayWindow) {
  auto player = this->Make(kNeverMs);
  OsdItem item{};
  for (int index : {-1, 16}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(player->setOsdString(index, &item), 0);
    EXPECT_EQ(player->removeOsdstring(index), 0);
  }
  EXPECT_EQ(player->setOsdString(0, nullptr), 0);
  EXPECT_EQ(player->setOsdString(15, &item), 1);
  EXPECT_EQ(player->removeOsdstring(15), 1);

  HeadlessVideoWindow other({0, 0, 10, 10});
  EXPECT_EQ(player->getPlayWnd(), &this->window_);
  EXPECT_EQ(player->setPlayWnd(nullptr), TypeParam::kTakesNullWindow ? 1 : 0);
  EXPECT_EQ(player->getPlayWnd(), TypeParam::kTakesNullWindow ? nullptr : &this->window_)
      << "a refused null window keeps the one before";
  EXPECT_EQ(player->setPlayWnd(&other), 1);
  EXPECT_EQ(player->getPlayWnd(), &other);
}

// A snapshot that no picture serves: refused at once without a path, else 0 after the wait and
// no file.
TYPED_TEST(StreamPlayerTest, SnapshotWithoutAPicture) {
  auto player = this->Make(kNeverMs);
  const fs::path shot = this->dir_.path() / TypeParam::kShotName;
  EXPECT_EQ(player->capturePicture(nullptr), 0);
  ASSERT_EQ(player->startPlay(), 1);
  EXPECT_EQ(player->capturePicture(nullptr), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(player->capturePicture(shot.c_str()), 0) << "no picture came";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_FALSE(fs::exists(shot));
}

// Stopped, packets are refused for playing but still recorded; switching sound while recording
// starts a new file each way; stopping ends the recording.
TYPED_TEST(StreamPlayerTest, RecordsWhileStoppedAndRestartsOnSound) {
  const std::vector<Packet> small = Clip(TypeParam::kSmallClip);
  auto player = this->Make(kFastMs);

  ASSERT_EQ(player->startlocalrecord(this->Recording()), 1);
  EXPECT_EQ(player->getrecordstatus(), 1);
  EXPECT_EQ(player->startlocalrecord(this->Recording("other")), 1) << "already recording";
  for (const Packet& p : small) EXPECT_EQ(this->Input(*player, p), 0);
  EXPECT_EQ(this->Input(*player, MakePacket(kPacketAudio, 300)), 0);  // not a whole block
  EXPECT_EQ(player->stoplocalrecord(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0);
  std::vector<fs::path> files = this->RecordedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Probe(files[0]), TypeParam::kSmallClipRecorded);
  fs::remove_all(this->dir_.path() / "RecordFiles");

  // The picture size is known before the recording starts, so only sound starts new files.
  ASSERT_EQ(player->startPlay(), 1);
  this->FeedDrawn(*player, {small[0]});
  ASSERT_EQ(player->startlocalrecord(this->Recording()), 1);
  this->FeedDrawn(*player, {small[0]});
  ASSERT_EQ(player->openSound(), 1);
  this->FeedDrawn(*player, {small[0]});
  ASSERT_EQ(player->closeSound(), 1);
  this->FeedDrawn(*player, {small[0]});
  EXPECT_EQ(player->stopPlay(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0) << "stop ends the recording";
  EXPECT_EQ(this->RecordedFiles().size(), 3u);
}

// A recording whose next file cannot be opened ends, rather than claiming a file that is not
// there.
TYPED_TEST(StreamPlayerTest, RefusedRecordingIsNotReportedAsRunning) {
  auto player = this->Make(kNeverMs);
  EXPECT_EQ(player->startlocalrecord(this->Recording("../escape")), 0);
  EXPECT_EQ(player->getrecordstatus(), 0);

  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->startlocalrecord(this->Recording()), 1);
  // The record folder turns into a file, so the restart that switching sound makes fails.
  fs::remove_all(this->dir_.path() / "RecordFiles");
  std::ofstream(this->dir_.path() / "RecordFiles") << "in the way";
  ASSERT_EQ(player->openSound(), 1);
  EXPECT_EQ(player->getrecordstatus(), 0);
  EXPECT_TRUE(player->recordFilePath().empty());
  EXPECT_EQ(player->startlocalrecord(this->Recording()), 0) << "a new start is tried, not skipped";
}

// The receive thread feeds packets while the host switches everything on and off: no
// operation may crash, deadlock or leave the queue beyond its limit, and a stop leaves nothing
// queued behind it.
TYPED_TEST(StreamPlayerTest, HostCallsRaceTheStream) {
  const std::vector<Packet> stream = TypeParam::RaceStream();
  auto player = this->Make(1);
  std::atomic<bool> done{false};
  std::atomic<int> over_limit{0};
  std::thread receiver([&] {
    const Packet audio = MakePacket(kPacketAudio, 512);
    for (size_t n = 0; !done; ++n) {
      this->Input(*player, stream[n % stream.size()]);
      if (n % 5 == 0) this->Input(*player, audio);
      if (player->queuedFrames() > TypeParam::Player::kQueueLimit) ++over_limit;
    }
  });
  HeadlessVideoWindow other({0, 0, 100, 80});
  std::vector<uint8_t> shot_buffer(54 + 4 * 2560 * 1440);
  OsdItem line{};
  std::strncpy(line.text, "cam", sizeof line.text - 1);
  line.position = 10;
  OsdItem stamp = line;
  stamp.position = 14;
  stamp.showTime = 1;
  const fs::path shot = this->dir_.path() / TypeParam::kShotName;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(player->startPlay(), 1);
    player->openSound();
    player->startlocalrecord(this->Recording());
    player->setOsdString(round % 16, &line);
    player->setOsdString((round + 5) % 16, &stamp);
    player->setRenderEffect(round % 4);
    player->setPlayWnd(round % 3 ? &this->window_ : round % 2 ? &other : nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    player->refreshLastPicture();
    if (round % 5 == 0) player->capturePicture(shot.c_str());
    player->capturePictureBuf(shot_buffer.data(), shot_buffer.size());
    int w = 0, h = 0;
    player->getPlayPicSize(&w, &h);
    player->closeSound();
    player->removeOsdstring(round % 16);
    player->removeOsdstring((round + 5) % 16);
    if (round % 3 == 0) player->stoplocalrecord();
    ASSERT_EQ(player->stopPlay(), 1);
    EXPECT_EQ(player->queuedFrames(), 0);
    EXPECT_EQ(player->getListFrameNum(), 0);
    EXPECT_EQ(player->getrecordstatus(), 0);
  }
  done = true;
  receiver.join();
  EXPECT_EQ(over_limit, 0);
}

template <typename Player>
int OnFrame(const uint8_t* packet, int length, void* user) {
  return static_cast<Player*>(user)->inputNetFrame(packet, length);
}

// A camera streams a clip with sound over loopback: every picture is drawn, the sound plays,
// the recording is a file ffprobe reads, and the snapshot is one of the pictures.
TYPED_TEST(StreamPlayerTest, CameraStreamEndToEnd) {
  const std::vector<Packet> clip = Clip(TypeParam::kClip);
  int16_t pcm[1024] = {};
  for (int i = 0; i < 1024; ++i) pcm[i] = static_cast<int16_t>(6000 * std::sin(i * 0.05));
  ImaAdpcmCodec encoder;
  Packet audio = MakePacket(kPacketAudio, 512);
  encoder.encode(pcm, sizeof pcm, audio.data() + 32);

  fakes::MediaServer server;  // streams what the test pushes once the request came

  auto player = this->Make(kFastMs);
  ASSERT_EQ(player->startPlay(), 1);
  ASSERT_EQ(player->openSound(), 1);
  ASSERT_EQ(player->startlocalrecord(this->Recording()), 1);

  DeviceInfo camera{};
  std::strncpy(camera.user, "admin", sizeof camera.user - 1);
  std::strncpy(camera.host, "127.0.0.1", sizeof camera.host - 1);
  camera.port = server.port();
  StreamSettings settings;
  settings.connect_timeout_ms = 2000;
  settings.receive_poll_ms = 20;
  settings.resolved_poll_ms = 2;
  CTcpNetDevice device(camera, settings);
  using Player = typename TypeParam::Player;
  ASSERT_EQ(device.startStream(TypeParam::kStreamId, &OnFrame<Player>, player.get()), 1);
  ASSERT_TRUE(server.WaitForRequests(1, 20000));

  // The camera streams at its pace, but never more than a few pictures ahead of the screen: on
  // a loaded machine the decoding may fall behind a camera that does not wait, and a backlog
  // the player drops by its own rule (tested on its own) is not what this test shows. Its last
  // picture waits for the snapshot, so pictures still come while one is asked for.
  constexpr int kAhead = 4;
  HeadlessVideoWindow& window = this->window_;
  std::atomic<bool> shot_taken{false};
  std::atomic<bool> camera_stuck{false};
  std::thread streaming([&] {
    const std::string sound(audio.begin(), audio.end());
    for (size_t i = 0; i < clip.size() && !camera_stuck; ++i) {
      const int sent = static_cast<int>(i);
      const bool last = i + 1 == clip.size();
      const std::string picture(clip[i].begin(), clip[i].end());
      camera_stuck =
          !WaitUntil([&] { return window.presents() + kAhead >= sent && (!last || shot_taken); }) ||
          !server.Push(picture) ||
          (i % TypeParam::kAudioEvery == 0 && !server.Push(sound));
      std::this_thread::sleep_for(std::chrono::milliseconds(TypeParam::kPauseMs));
    }
  });
  // The snapshot is served by a picture drawn within the player's short wait after the request;
  // a loaded machine may draw none in time, so the request goes again while the stream runs.
  const fs::path shot = this->dir_.path() / TypeParam::kShotName;
  bool shot_served = false;
  if (WaitUntil([&] { return window.presents() >= 1; })) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shot_served && !camera_stuck && std::chrono::steady_clock::now() < give_up) {
      shot_served = player->capturePicture(shot.c_str()) == 1;
      if (!shot_served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  shot_taken = true;
  streaming.join();
  ASSERT_FALSE(camera_stuck) << "presents: " << window.presents();
  EXPECT_TRUE(shot_served);
  const int pictures = static_cast<int>(clip.size());
  ASSERT_TRUE(WaitUntil([&] { return window.presents() == pictures; }))
      << "presents: " << window.presents();
  device.stopStream();
  player->stoplocalrecord();
  // A sound block went with the first picture and every kAudioEvery-th after it.
  const size_t sound_blocks = (clip.size() + TypeParam::kAudioEvery - 1) / TypeParam::kAudioEvery;
  EXPECT_EQ(this->speaker_->played.size(), sound_blocks);

  TypeParam::ExpectRecorded(this->RecordedFiles(), this->dir_.path(), clip.size());
  TypeParam::ExpectSnapshot(shot, clip);
}

}  // namespace
