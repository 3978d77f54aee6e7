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
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <stdio.h>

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

// The host's window closed by its close button (WM_DELETE_WINDOW) or destroyed by another
// client while the player draws: the host ends at once and cleanly, prints its frame counts,
// and the stream saved so far is whole (H.264 payloads for stream 0, JPEG pictures for
// stream 3).
TEST(ZelvioHost, EndsCleanlyWhenItsWindowGoes) {
  struct Case {
    const char* what;
    bool destroy;  // destroyed by another client; else the close button
    int stream;
    const char* format;          // ffprobe's input format of the saved file
    const char* codec_and_size;  // as ffprobe prints them
    const char* said;
  };
  const Case cases[] = {
      {"close button, H.264", false, 0, "h264", "h264,320,240", "window closed"},
      {"close button, MJPEG", false, 3, "mjpeg", "mjpeg,176,144", "window closed"},
      {"destroyed, H.264", true, 0, "h264", "h264,320,240", "window destroyed"},
      {"destroyed, MJPEG", true, 3, "mjpeg", "mjpeg,176,144", "window destroyed"},
  };
  fakes::Xvfb xvfb;
  std::string xvfb_error;
  ASSERT_TRUE(xvfb.Start(xvfb_error)) << xvfb_error;
  camera_sim::SimOptions options;
  options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  setenv("ZELVIO_BROADCAST", ("127.0.0.1:" + std::to_string(sim.DhPort())).c_str(), 1);
  setenv("ZELVIO_LOOPBACK_GUARD", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    avi_test::TempDir dir;
    const std::string saved = dir / "live.bin";
    const std::string command = std::string(ZELVIO_HOST_PATH) + " --lib " + ZELVIO_LIBRARY_PATH +
                                " --seconds 60 --stream " + std::to_string(c.stream) + " --save " +
                                saved + " 2>&1";
    const auto start = std::chrono::steady_clock::now();
    FILE* host = popen(command.c_str(), "r");
    ASSERT_NE(host, nullptr);
    std::string out;
    unsigned long window = 0;
    char line[512];
    while (window == 0 && fgets(line, sizeof line, host) != nullptr) {
      out += line;
      sscanf(line, "window 0x%lx: drawing", &window);
    }
    ASSERT_NE(window, 0u) << out;
    // Let pictures be drawn, then take the window away while they still are.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    if (c.destroy) {
      XDestroyWindow(display, window);
    } else {
      XEvent close{};
      close.xclient.type = ClientMessage;
      close.xclient.window = window;
      close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      close.xclient.format = 32;
      close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      XSendEvent(display, window, False, NoEventMask, &close);
    }
    XSync(display, False);
    while (fgets(line, sizeof line, host) != nullptr) out += line;
    const int status = pclose(host);
    XCloseDisplay(display);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_LT(seconds, 30) << "the run went on after its window was gone";
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("frames: "), std::string::npos) << out;
    EXPECT_NE(out.find("saved: "), std::string::npos) << out;
    EXPECT_EQ(out.find("X error"), std::string::npos) << out;
    const avi_test::RunResult probe =
        avi_test::Run({"ffprobe", "-v", "error", "-f", c.format, "-select_streams", "v:0",
                       "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", saved},
                      dir.path());
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, std::string(c.codec_and_size) + "\n");
    // Every picture saved decodes: the file was not cut short.
    const avi_test::RunResult decode = avi_test::Run(
        {"ffmpeg", "-v", "error", "-f", c.format, "-i", saved, "-f", "null", "-"}, dir.path());
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
  }
  sim.Stop();
}

}  // namespace
