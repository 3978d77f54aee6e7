// The player exports end to end, as a host uses them: libzelvio.so loaded with dlopen (the
// loopback guard on), the simulator's camera streamed through the device exports, each packet
// handed to a player from the frame callback, the picture drawn into a real X11 window of a
// private Xvfb, snapshots, recording, talk sent back to the camera, and the levels on a sound
// system without the card.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/api/zelvio.h"
#include "player/media/ddraw_renderer.h"
#include "player/media/player_test_util.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/x11_window.h"
#include "testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
using player_test::Clip;
using player_test::Packet;
using player_test::WaitUntil;

// The library's functions this test calls, looked up by name as a host does.
#define ZELVIO_FUNCTIONS(X) \
  X(device_net_work_createInstance) \
  X(device_net_work_destroyInstance) \
  X(device_net_work_startStream) \
  X(device_net_work_stopStream) \
  X(device_net_work_sendTalkData) \
  X(_x_player_initPlayLib) \
  X(_x_player_uninitPlayLib) \
  X(_x_player_createPlayInstance) \
  X(_x_player_destroyPlayInstance) \
  X(_x_player_startPlay) \
  X(_x_player_stopPlay) \
  X(_x_player_inputNetFrame) \
  X(_x_player_getListFrameNum) \
  X(_x_player_setPlayWnd) \
  X(_x_player_getPlayWnd) \
  X(_x_player_refreshLastPicture) \
  X(_x_player_openSound) \
  X(_x_player_closeSound) \
  X(_x_player_startlocalrecord) \
  X(_x_player_stoplocalrecord) \
  X(_x_player_getrecordstatus) \
  X(_x_player_capturePicture) \
  X(_x_player_capturePictureBuf) \
  X(_x_player_getPlayPicSize) \
  X(_x_player_setOsdString) \
  X(_x_player_removeOsdstring) \
  X(_x_player_adjustViewArea) \
  X(_x_player_setRenderEffect) \
  X(_x_player_renderActualProportion) \
  X(_x_player_createDualtalkInstance) \
  X(_x_player_destroyDualtalkInstance) \
  X(_x_player_StartDualTalk) \
  X(_x_player_StopDualTalk) \
  X(_x_player_setPlayVolume) \
  X(_x_player_getPlayVolume) \
  X(_x_player_setMute) \
  X(_x_player_getMute) \
  X(_x_player_setMicPlayVolume) \
  X(_x_player_getMicPlayVolume) \
  X(_x_player_setMicMute) \
  X(_x_player_getMicMute)

// There is one function pointer per name in ZELVIO_FUNCTIONS, each typed with decltype of the
// header's declaration, so a signature change in player/api/zelvio.h breaks the build here instead
// of failing at a call.
struct Library {
  void* handle = nullptr;
#define ZELVIO_DECLARE(name) decltype(&::name) name = nullptr;
  ZELVIO_FUNCTIONS(ZELVIO_DECLARE)
#undef ZELVIO_DECLARE

  bool Load(std::string& error) {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
    // dlerror's text; RTLD_LOCAL keeps the library's symbols out of later global lookups.
    handle = dlopen(ZELVIO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error = dlerror();
      return false;
    }
// Each lookup stops at the first missing name and reports it. The pointers after that name stay
// null, so a Library whose Load returned false must not be called.
#define ZELVIO_LOAD(name)                                        \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
  if (name == nullptr) {                                         \
    error = "missing " #name;                                    \
    return false;                                                \
  }
    ZELVIO_FUNCTIONS(ZELVIO_LOAD)
#undef ZELVIO_LOAD
    return true;
  }
};

// One Library serves the whole test program. Each fixture's SetUp calls Load on it again, which
// repeats dlopen on the same path (the loader hands back the same handle and counts it once more)
// and looks every name up anew.
Library& Zelvio() {
  static Library lib;
  return lib;
}

// Hands each packet of the camera to the player, as a host's frame callback does.
int ToPlayer(const uint8_t* packet, int length, void* player) {
  // The player arrives as the user pointer given to startStream; inputNetFrame's result is
  // dropped, and 1 is returned for every packet.
  Zelvio()._x_player_inputNetFrame(player, packet, length);
  return 1;
}

// This fills a fixed char field from a string, cutting at N - 1 bytes so the last byte stays zero.
// With N of 16, a 20-byte text keeps its first 15 bytes followed by a terminator.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The BMP of every picture of the H.264 clip, decoded from its start.
std::set<std::vector<uint8_t>> DecodedPictures(const std::vector<Packet>& clip) {
  std::set<std::vector<uint8_t>> pictures;
  int decoder = 0;
  if (H264_decoder_create(&decoder) != 1) return pictures;
  // One buffer sized for a 2560 by 1440 I420 picture (a luma plane plus two quarter-size chroma
  // planes, 5,529,600 bytes) is reused for every packet of the clip.
  std::vector<uint8_t> yuv(2560 * 1440 * 3 / 2);
  for (const Packet& p : clip) {
    // The payload follows a 32-byte header, and byte 4 of that header separates video from other
    // payloads.
    if (p[4] > 1) continue;  // video only
    H264DecodeParams params{p.data() + 32,
                            static_cast<int32_t>(p.size() - 32),
                            yuv.data(),
                            static_cast<int32_t>(yuv.size()),
                            0,
                            0};
    // A packet that decodes to no picture adds nothing; params.width and params.height are read
    // only after a successful decode.
    if (H264_decoder_decode(decoder, &params) != 1) continue;
    platform::media::Canvas picture(params.width, params.height);
    DDrawRenderer::convertYuv(yuv.data(), params.width, params.height, picture.data(),
                              picture.pitch());
    // Each picture is converted and encoded with the same DDrawRenderer functions the player uses,
    // so a snapshot from the player can be matched byte for byte against this set.
    pictures.insert(DDrawRenderer::bitmapBytes(picture));
  }
  H264_decoder_destroy(decoder);
  return pictures;
}

class PlayerEndToEnd : public ::testing::Test {
 protected:
  // The display and the SDL and audio variables are set before Load, so the library sees them
  // however early it reads them; the simulator and the 320 by 240 window are created afterwards.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb_.Start(error)) << error;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ZELVIO_LOOPBACK_GUARD", "1", 1);
    // The microphone reads a file; the speakers write one.
    std::vector<char> pcm(1024 * 64);
    // A repeating ramp from 0 to 63 (i * 13 masked to six bits) fills 64 KiB of microphone input;
    // for example, i = 5 gives 65 & 63 = 1.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 13) & 0x3F);
    std::ofstream(dir_.path() / "mic.raw", std::ios::binary).write(pcm.data(), pcm.size());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_.path() / "mic.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir_.path() / "speakers.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);
    ASSERT_TRUE(Zelvio().Load(error)) << error;

    camera_sim::SimOptions options;
    // With port 0, the simulator chooses free ports; OpenCamera reads the HTTP port back from the
    // camera.
    options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    ASSERT_TRUE(sim_->Start(error)) << error;
    ASSERT_TRUE(window_.Open(320, 240));
  }
  void TearDown() override {
    // sim_ is still null when SetUp failed before creating it.
    if (sim_) sim_->Stop();
  }

  DeviceHandle OpenCamera() {
    const camera_sim::SimCamera camera = sim_->Cameras()[0];
    // The struct is zero-initialised, so every field not set below, and the bytes after each text,
    // stay zero.
    DeviceInfo info{};
    Put(info.user, camera.user);
    Put(info.password, camera.password);
    Put(info.host, "127.0.0.1");
    info.port = camera.http_port;
    return Zelvio().device_net_work_createInstance(info);
  }

  fakes::Xvfb xvfb_;
  player_test::TempDir dir_;
  std::unique_ptr<camera_sim::CameraSim> sim_;
  fakes::X11Window window_;
};

// The H.264 and MJPEG streams each go through a whole player life: init, play into the window,
// snapshots, OSD, sound, recording, then calls on the destroyed handle. Each case ends with
// uninitPlayLib, and the next case calls initPlayLib again.
TEST_F(PlayerEndToEnd, PlaysTheSimulatorsStreamsInAnX11Window) {
  Library& z = Zelvio();
  struct Case {
    const char* what;
    int stream_id;
    int type;
    const char* clip;
  };
  // stream_id selects the simulator's stream and type selects the player's kind; the snapshots are
  // checked against the packets of the named clip.
  const Case cases[] = {{"H.264", 0, 0, "testsrc_320x240.pkt"},
                        {"MJPEG", 3, 1, "testsrc_176x144_mjpeg.pkt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool h264 = c.type == 0;
    const std::vector<Packet> clip = Clip(c.clip);
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(z._x_player_initPlayLib(), 1);
    PlayerHandle player = z._x_player_createPlayInstance(c.type);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(z._x_player_startPlay(player), 1);
    ASSERT_EQ(z._x_player_setPlayWnd(player, window_.id()), 1);
    EXPECT_EQ(z._x_player_getPlayWnd(player), window_.id());

    DeviceHandle device = OpenCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(z.device_net_work_startStream(device, c.stream_id, ToPlayer, player), 1);

    // A snapshot is a picture of the camera: the decoded picture (H.264) or the JPEG as sent.
    const fs::path shot = dir_.path() / (std::string(c.what) + ".shot");
    // Capturing only succeeds once a picture has arrived, so the call is retried until then.
    ASSERT_TRUE(WaitUntil([&] { return z._x_player_capturePicture(player, shot.c_str()) == 1; }));
    const std::vector<uint8_t> shot_bytes = ReadFile(shot);
    if (h264) {
      int w = 0, h = 0;
      ASSERT_EQ(z._x_player_getPlayPicSize(player, &w, &h), 1);
      EXPECT_EQ(w, 320);
      EXPECT_EQ(h, 240);
      // The stream can start at any picture, so the snapshot only has to equal some decoded
      // picture of the clip, byte for byte.
      EXPECT_EQ(DecodedPictures(clip).count(shot_bytes), 1u) << "not a picture of the clip";
      // 54 bytes of BMP headers plus 4 bytes a pixel for 320 by 240 gives 307,254 bytes.
      std::vector<uint8_t> buffer(54 + 4 * 320 * 240);
      ASSERT_TRUE(WaitUntil([&] { return z._x_player_capturePictureBuf(player, buffer.data()); }));
      EXPECT_EQ(buffer[0], 'B');
      EXPECT_EQ(buffer[1], 'M');
    } else {
      std::set<std::vector<uint8_t>> jpegs;
      // For MJPEG the snapshot is the JPEG as sent, so the set holds each packet with its 32-byte
      // header removed.
      for (const Packet& p : clip) jpegs.emplace(p.begin() + 32, p.end());
      EXPECT_EQ(jpegs.count(shot_bytes), 1u) << "not a picture of the clip";
      int w = 0, h = 0;
      // The MJPEG player answers 0 for picture size, frame list, view area and proportion.
      EXPECT_EQ(z._x_player_getPlayPicSize(player, &w, &h), 0);
      EXPECT_EQ(z._x_player_getListFrameNum(player), 0);
      EXPECT_EQ(z._x_player_adjustViewArea(player, 1, 1, 1, 1), 0);
      EXPECT_EQ(z._x_player_renderActualProportion(player, 1), 0);
    }
    // More than four colours in the window means a picture reached the X server.
    EXPECT_TRUE(WaitUntil([&] { return window_.Colours() > 4; })) << "nothing drawn";

    OsdItem item{};
    Put(item.text, "camera 1");
    item.position = 10;
    item.showTime = 1;
    EXPECT_EQ(z._x_player_setOsdString(player, 3, &item), 1);
    EXPECT_EQ(z._x_player_setRenderEffect(player, 1), 1);
    // View area and proportion are checked for success only on the H.264 player; the MJPEG player
    // refused them above.
    if (h264) {
      EXPECT_EQ(z._x_player_adjustViewArea(player, 8, 8, 8, 8), 1);
      EXPECT_EQ(z._x_player_renderActualProportion(player, 1), 1);
    }
    // This is retried until it answers 1; the OSD in slot 3 is removed right after.
    EXPECT_TRUE(WaitUntil([&] { return z._x_player_refreshLastPicture(player) == 1; }));
    EXPECT_EQ(z._x_player_removeOsdstring(player, 3), 1);
    EXPECT_EQ(z._x_player_openSound(player), 1);
    EXPECT_EQ(z._x_player_closeSound(player), 1);

    // Each case records under its own folder, so avi_files finds only that case's files.
    const fs::path records = dir_.path() / c.what;
    RecordParam param = player_test::RecordingIn(records);
    EXPECT_EQ(z._x_player_getrecordstatus(player), 0);
    ASSERT_EQ(z._x_player_startlocalrecord(player, param), 1);
    EXPECT_EQ(z._x_player_getrecordstatus(player), 1);
    auto avi_files = [&] {
      std::vector<fs::path> found;
      if (!fs::exists(records)) return found;
      for (const auto& e : fs::recursive_directory_iterator(records)) {
        if (e.path().extension() == ".avi") found.push_back(e.path());
      }
      return found;
    };
    // The test waits for a first AVI larger than 20000 bytes, so the recording holds frames before
    // it is stopped and probed.
    ASSERT_TRUE(WaitUntil([&] {
      const auto found = avi_files();
      return !found.empty() && fs::file_size(found[0]) > 20000;
    }));
    EXPECT_EQ(z._x_player_stoplocalrecord(player), 1);
    EXPECT_EQ(z._x_player_getrecordstatus(player), 0);
    const avi_test::RunResult probe =
        avi_test::Run({"ffprobe", "-v", "error", avi_files()[0].string()}, dir_.path());
    EXPECT_EQ(probe.status, 0) << probe.err;

    // The window out: the MJPEG player draws nowhere; the H.264 player keeps its window.
    EXPECT_EQ(z._x_player_setPlayWnd(player, 0), h264 ? 0 : 1);
    EXPECT_EQ(z._x_player_getPlayWnd(player), h264 ? window_.id() : 0u);

    EXPECT_EQ(z._x_player_stopPlay(player), 1);
    EXPECT_EQ(z._x_player_destroyPlayInstance(player), 1);
    // The host's window must still show colours after the player is destroyed, because destroying
    // the player does not take the window with it.
    EXPECT_GT(window_.Colours(), 0u) << "the host's window went with the player";
    // The stream still runs: its packets now meet a destroyed handle.
    EXPECT_EQ(z._x_player_startPlay(player), 0);
    EXPECT_EQ(z._x_player_getListFrameNum(player), 0);
    EXPECT_EQ(z._x_player_capturePicture(player, shot.c_str()), 0);
    EXPECT_EQ(z._x_player_setPlayWnd(player, window_.id()), 0);
    EXPECT_EQ(z._x_player_getrecordstatus(player), 0);
    EXPECT_EQ(z._x_player_destroyPlayInstance(player), 0);
    // The stream is stopped and the device destroyed only after the player is gone, and
    // uninitPlayLib comes last.
    EXPECT_EQ(z.device_net_work_stopStream(device), 1);
    EXPECT_EQ(z.device_net_work_destroyInstance(device), 1);
    EXPECT_EQ(z._x_player_uninitPlayLib(), 1);
  }
}

// Talk captured from the microphone goes up the camera's video connection, block by block.
TEST_F(PlayerEndToEnd, TalkReachesTheCamera) {
  Library& z = Zelvio();
  DeviceHandle device = OpenCamera();
  ASSERT_NE(device, nullptr);
  // Frames are counted until the stream is known to be running, so talk starts on a connection
  // that is already open.
  std::atomic<int> frames{0};
  auto count = [](const uint8_t*, int, void* user) {
    ++*static_cast<std::atomic<int>*>(user);
    return 1;
  };
  ASSERT_EQ(z.device_net_work_startStream(device, 0, count, &frames), 1);
  ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));

  // Sent keeps each captured block under a mutex, because the callback runs on whatever thread the
  // library captures on while the test reads the blocks at the end; each block is also forwarded
  // to the camera.
  struct Sent {
    DeviceHandle device;
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> blocks;
    static int Callback(const uint8_t* block, int length, void* user) {
      auto* self = static_cast<Sent*>(user);
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->blocks.emplace_back(block, block + length);
      }
      Zelvio().device_net_work_sendTalkData(self->device, block, length);
      return 0;
    }
  } sent{device, {}, {}};
  TalkHandle talk = z._x_player_createDualtalkInstance();
  ASSERT_NE(talk, nullptr);
  ASSERT_EQ(z._x_player_StartDualTalk(talk, &Sent::Callback, &sent), 1);
  // The test waits for four talk packets at the simulator, enough to compare block by block.
  ASSERT_TRUE(WaitUntil([&] { return sim_->TalkPackets().size() >= 4; }));
  EXPECT_EQ(z._x_player_StopDualTalk(talk), 1);
  EXPECT_EQ(z._x_player_destroyDualtalkInstance(talk), 1);
  // Starting talk on a destroyed handle answers 0.
  EXPECT_EQ(z._x_player_StartDualTalk(talk, &Sent::Callback, &sent), 0);

  const std::vector<std::string> received = sim_->TalkPackets();
  std::lock_guard<std::mutex> lock(sent.mutex);
  ASSERT_GE(sent.blocks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Each received packet is a 32-byte header followed by a 256-byte block, and its payload must
    // equal the block the callback saw at the same index, which shows the order was kept.
    ASSERT_EQ(received[i].size(), 32u + 256u);
    EXPECT_EQ(std::vector<uint8_t>(received[i].begin() + 32, received[i].end()), sent.blocks[i]);
  }
  EXPECT_EQ(z.device_net_work_stopStream(device), 1);
  EXPECT_EQ(z.device_net_work_destroyInstance(device), 1);
}

// ALSA configured without any card: every level function fails as it says.
TEST_F(PlayerEndToEnd, LevelsWithoutTheCard) {
  // The ALSA configuration, written to the temporary folder and named through ALSA_CONFIG_PATH,
  // defines only a null PCM, so the level functions find no card.
  const fs::path conf = dir_.path() / "alsa.conf";
  std::ofstream(conf) << "pcm.null { type null }\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  Library& z = Zelvio();
  // The setters answer ZELVIO_E_FAIL, the volume getters -1 and the mute getters 0.
  EXPECT_EQ(z._x_player_setPlayVolume(50), ZELVIO_E_FAIL);
  EXPECT_EQ(z._x_player_getPlayVolume(), -1);
  EXPECT_EQ(z._x_player_setMute(1), ZELVIO_E_FAIL);
  EXPECT_EQ(z._x_player_getMute(), 0);
  EXPECT_EQ(z._x_player_setMicPlayVolume(50), ZELVIO_E_FAIL);
  EXPECT_EQ(z._x_player_getMicPlayVolume(), -1);
  EXPECT_EQ(z._x_player_setMicMute(1), ZELVIO_E_FAIL);
  EXPECT_EQ(z._x_player_getMicMute(), 0);
}

}  // namespace
