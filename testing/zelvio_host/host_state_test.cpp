// The library in a host's process, as a plain C host sees it: after sound, talk or a window of
// the accelerated renderer, SIGTERM and SIGINT still end a host that left them at the default,
// a host's own signal and Xlib error handlers are still its own, and the library leaves no
// Xlib error handler of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "testing/xvfb.h"

namespace {

struct Case {
  const char* action;  // what the host does with the library: sound, talk, window
  bool own_handlers;
  int raise;  // the signal the host sends itself afterwards, 0 for none
};

avi_test::RunResult RunHost(const Case& c, const std::string& dir) {
  std::vector<std::string> argv = {STATE_HOST_PATH, ZELVIO_LIBRARY_PATH, c.action};
  if (c.own_handlers) argv.push_back("--own-handlers");
  if (c.raise != 0) {
    argv.push_back("--raise");
    argv.push_back(c.raise == SIGINT ? "INT" : "TERM");
  }
  if (std::string(c.action) == "window") {
    argv.push_back("--clip");
    argv.push_back(std::string(getenv("ZV_SOURCE_DIR")) + "/testing/clips/testsrc_320x240.pkt");
  }
  return avi_test::Run(argv, dir);
}

void Check(const Case& c, const avi_test::RunResult& run) {
  const std::string said = run.out + run.err;
  EXPECT_NE(run.out.find(std::string(c.action) + " done"), std::string::npos) << said;
  EXPECT_EQ(run.err, "") << "the library changed the host's process";
  if (c.raise != 0 && !c.own_handlers) {
    EXPECT_EQ(run.signal, c.raise) << "exit " << run.status << ": " << said;
  } else {
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << ": " << said;
  }
}

// Sound and talk on SDL's dummy audio driver, which needs no sound card.
TEST(HostState, SoundAndTalkLeaveSignalsAndXlibHandlersToTheHost) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const Case cases[] = {
      {"sound", false, SIGTERM}, {"sound", false, SIGINT}, {"talk", false, SIGTERM},
      {"talk", false, SIGINT},   {"sound", true, SIGTERM}, {"talk", true, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.own_handlers ? ", own handlers" : "") + ", signal " +
                 std::to_string(c.raise));
    avi_test::TempDir dir;
    Check(c, RunHost(c, dir.path()));
  }
}

// The accelerated renderer's window goes through SDL's X11 video, which has handlers of its
// own to install; the host plays a clip into it, so the renderer really draws.
TEST(HostState, AnAcceleratedWindowLeavesSignalsAndXlibHandlersToTheHost) {
  fakes::Xvfb xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.Start(error)) << error;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("ZELVIO_RENDERER", "accelerated", 1);
  // Without a GPU the renderer draws through Mesa's software GL driver, which SDL unloads as its
  // video ends: what the driver kept then has no library left to name it by in a leak report.
  // What is looked at here is the host's process state; the library's own memory is checked by
  // its other tests.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_before = asan ? asan : "";
  setenv("ASAN_OPTIONS",
         (asan_before.empty() ? "" : asan_before + ":").append("detect_leaks=0").c_str(), 1);
  const Case cases[] = {
      {"window", false, SIGTERM},
      {"window", false, SIGINT},
      {"window", true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.own_handlers ? ", own handlers" : "") + ", signal " +
                 std::to_string(c.raise));
    avi_test::TempDir dir;
    Check(c, RunHost(c, dir.path()));
  }
  unsetenv("ZELVIO_RENDERER");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (asan) {
    setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

}  // namespace
