// zelvio_host end to end: the plain C host, as a child process with the library's loopback
// guard on, finds the simulator's camera by broadcast on loopback, opens it with the default
// login, receives its live stream, draws it into its own window on a private X server and
// saves it; ffprobe reads the saved file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/xvfb.h"

namespace {

TEST(ZelvioHost, PlaysTheSimulatorsCamera) {
  fakes::Xvfb xvfb;
  std::string xvfb_error;
  ASSERT_TRUE(xvfb.Start(xvfb_error)) << xvfb_error;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  camera_sim::SimOptions options;
  options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
  camera_sim::CameraSim sim(options);
  std::mutex mutex;
  std::vector<std::string> log;
  sim.OnLog = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  };
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  const camera_sim::SimCamera camera = sim.Cameras()[0];

  avi_test::TempDir dir;
  const std::string saved = dir / "live.h264";
  setenv("ZELVIO_BROADCAST", ("127.0.0.1:" + std::to_string(sim.DhPort())).c_str(), 1);
  setenv("ZELVIO_LOOPBACK_GUARD", "1", 1);
  const avi_test::RunResult run = avi_test::Run(
      {ZELVIO_HOST_PATH, "--lib", ZELVIO_LIBRARY_PATH, "--seconds", "2", "--save", saved},
      dir.path());
  sim.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("camera 1: 127.0.0.1 port " + std::to_string(camera.http_port) + " \"" +
                         camera.name + "\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("network: ip " + camera.ip), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("type 0: "), std::string::npos) << run.out;  // key frames arrived
  EXPECT_NE(run.out.find("window 0x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("picture: 320x240"), std::string::npos) << run.out;

  bool stream_asked = false;
  for (const std::string& line : log) {
    if (line.find("livestream.cgi") != std::string::npos &&
        line.find("user=" + camera.user) != std::string::npos &&
        line.find("live video, stream 0") != std::string::npos) {
      stream_asked = true;
    }
  }
  EXPECT_TRUE(stream_asked);

  const avi_test::RunResult probe =
      avi_test::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=codec_name,width,height", "-of", "csv=p=0", saved},
                    dir.path());
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "h264,320,240\n");
}

}  // namespace
