// Tests of the access check: the probe of each kind against real servers on loopback, the
// kind-5 target taken from the URL, the kind-8 pause on the injected clock, and a result that
// is dropped when its owner is gone.
#include "wizard/checks/check_dev_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "testing/http_server.h"
#include "testing/qt_main_thread.h"
#include "testing/qt_pump.h"
#include "testing/tcp_script_server.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/dev_info.h"

namespace {

using testutil::PumpQtUntil;

// Runs one check to its end and returns the result its handler saw (-1: no handler ran).
int Probe(int kind, const std::string& url, platform::os::Clock& clock) {
  testutil::QtMainThreadHook hook;
  TCheckDevThread thread(hook, kind, url, clock);
  thread.TimeoutMs = 2000;
  int seen = -1;
  thread.OnTerminate = [&seen](TCheckDevThread& t) { seen = t.Result(); };
  thread.Resume();
  EXPECT_TRUE(PumpQtUntil([&] { return seen >= 0; }, 15000));
  return seen;
}

TEST(CheckDevThread, ProbeByKind) {
  fakes::HttpServer web;
  web.Handle("/get_status.cgi", fakes::Text(200, "var status=0;"));
  // Every other path: the default 404, an answer all the same.
  ASSERT_NE(web.Start(0), 0);
  fakes::HttpServer no_status;  // kind 8 needs its status page; a 404 still counts as fetched
  ASSERT_NE(no_status.Start(0), 0);
  fakes::TcpScriptServer ctp;
  ctp.SetFramer(fakes::FrameByDelimiter("\r\n\r\n"));
  ctp.SetResponder([](const fakes::TcpRequest& r) {
    fakes::TcpReply reply;
    if (r.bytes.find("keepalive") != std::string::npos) {
      reply.segments = {"CTP/1.0 200 OK\r\nContent-Length:0\r\n\r\n"};
    }
    return reply;
  });
  ASSERT_NE(ctp.Start(0), 0);
  fakes::TcpScriptServer ctp_refuses;
  ctp_refuses.SetFramer(fakes::FrameByDelimiter("\r\n\r\n"));
  ctp_refuses.SetResponder([](const fakes::TcpRequest&) {
    fakes::TcpReply reply;
    reply.segments = {"CTP/1.0 401 Unauthorized\r\nContent-Length:0\r\n\r\n"};
    return reply;
  });
  ASSERT_NE(ctp_refuses.Start(0), 0);
  // A port nobody listens on.
  uint16_t closed = 0;
  {
    fakes::HttpServer gone;
    closed = gone.Start(0);
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed);
  const auto url = [](uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };

  struct Case {
    const char* what;
    int kind;
    std::string url;
    int result;
  };
  const Case cases[] = {
      {"kind 3 answers", DevKind::kUisp, url(web.port()), 1},
      {"kind 3 silent", DevKind::kUisp, dead, 0},
      {"kind 8 status page", DevKind::kBin, url(web.port()), 1},
      {"kind 8 dead", DevKind::kBin, dead, 0},
      {"kind 5 keepalive 200", DevKind::kCtp, url(ctp.port()), 1},
      {"kind 5 keepalive refused", DevKind::kCtp, url(ctp_refuses.port()), 0},
      {"kind 5 nobody there", DevKind::kCtp, dead, 0},
      {"kind 9 any answer", DevKind::kDh, url(no_status.port()), 1},
      {"kind 2 dead", DevKind::kMoi, dead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::os::FakeClock clock;
    const int64_t before = clock.NowMs();
    EXPECT_EQ(Probe(c.kind, c.url, clock), c.result);
    // Only kind 8 pauses, 3 s, on the clock.
    EXPECT_EQ(clock.NowMs() - before, c.kind == DevKind::kBin ? 3000 : 0);
  }
  EXPECT_TRUE(web.WaitForRequests(1));
  bool status_asked = false;
  for (const auto& r : web.Requests()) status_asked = status_asked || r.path == "/get_status.cgi";
  EXPECT_TRUE(status_asked);
  CtpSockets().Clear();
}

TEST(CheckDevThread, CtpTargetFromTheUrl) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"http://192.168.1.126:81", "192.168.1.126", 81},
      {"http://192.168.1.126:8081", "192.168.1.126", 8081},
      {"http://192.168.1.126", "192.168.1.126", 80},  // the LAN URL leaves port 80 out
      {"http://192.168.1.126:x1", "192.168.1.126", 81},
      {"http://", "", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string host;
    int port = 0;
    CtpProbeTarget(c.url, host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

// A check freed by its owner before its handler ran reports nothing.
TEST(CheckDevThread, ResultOfAFreedCheckIsDropped) {
  fakes::HttpServer web;
  ASSERT_NE(web.Start(0), 0);
  bool ran = false;
  {
    testutil::QtMainThreadHook hook;
    TCheckDevThread thread(hook, DevKind::kDh, web.Url(""));
    thread.OnTerminate = [&ran](TCheckDevThread&) { ran = true; };
    thread.Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!thread.Finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(thread.Finished());
    EXPECT_EQ(thread.Result(), 1);
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
