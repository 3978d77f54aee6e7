// The reply reader against scripted replies on loopback: how the header is taken, which
// lengths are trusted, and how silence, stalls and closes end a reply.
#include "player/net/command_connection.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/tcp_script_server.h"

namespace {

StreamSettings Quick() {
  StreamSettings s;
  s.http_connect_timeout_ms = 500;
  s.http_read_wait_ms = 150;
  s.http_line_timeout_ms = 400;
  s.http_body_attempts = 19;
  return s;
}

// Waits that no scheduling delay of the test server reaches: for replies whose end is a close or
// a fault of their own, not a silence.
StreamSettings Patient() {
  StreamSettings s = Quick();
  s.http_read_wait_ms = 10000;
  s.http_line_timeout_ms = 30000;
  return s;
}

struct Exchange {
  int result = 0;
  std::string header;
  std::string body;
};

// Connects, sends one request and reads the reply scripted for it.
Exchange Ask(const fakes::TcpReply& reply, const StreamSettings& settings = Quick()) {
  fakes::TcpScriptServer server;
  server.SetFramer(fakes::FrameByDelimiter("\r\n\r\n"));
  server.SetResponder([reply](const fakes::TcpRequest&) { return reply; });
  const uint16_t port = server.Start();
  EXPECT_NE(port, 0);
  CommandConnection connection;
  Exchange out;
  EXPECT_EQ(HttpConnect("127.0.0.1", port, connection, settings), 1);
  const std::string request = "GET get_params.cgi HTTP/1.1\r\n\r\n";
  EXPECT_TRUE(connection.socket.SendAll(request.data(), request.size(), 1000));
  // The reading starts once the reply (or the close) is there: the read wait measures a silence
  // within the reply, not how soon the server's thread runs.
  pollfd ready{connection.socket.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "no reply";
  out.result = HttpReadReply(connection.socket, out.header, out.body, settings);
  return out;
}

fakes::TcpReply Reply(std::vector<std::string> segments, bool close_after = true, int gap = 0) {
  fakes::TcpReply reply;
  reply.segments = std::move(segments);
  reply.close_after = close_after;
  reply.gap_ms = gap;
  return reply;
}

TEST(HttpReadReply, Replies) {
  const std::string head = "HTTP/1.1 200 OK\r\nServer: cam\r\n";
  const std::string body = "var result=\"ok\";\r\n";
  const std::string len = std::to_string(body.size());
  struct Case {
    const char* what;
    fakes::TcpReply reply;
    int result;  // -100: header plus body length
    std::string body;
  };
  const Case cases[] = {
      {"camera form", Reply({head + "Content-length: " + len + "\r\n\r\n" + body}), -100, body},
      {"lines split across writes",
       Reply({"HTTP/1.1 200 OK\r", "\nContent-len", "gth: " + len + "\r\n\r", "\n" + body}, true,
             20),
       -100, body},
      {"capital L", Reply({head + "Content-Length: " + len + "\r\n\r\n" + body}), -100, body},
      {"no length: no body", Reply({head + "\r\n" + body}), -100, ""},
      {"close mid-body", Reply({head + "Content-length: 100\r\n\r\n" + body}), 0, body},
      {"length lies, camera silent",
       Reply({head + "Content-length: 100\r\n\r\n" + body}, /*close_after=*/false), -1, body},
      {"negative length", Reply({head + "Content-length: -5\r\n\r\n" + body}), -1, ""},
      {"length not a number", Reply({head + "Content-length: ten\r\n\r\n" + body}), -1, ""},
      {"length beyond the buffer", Reply({head + "Content-length: 128000\r\n\r\n" + body}), -1, ""},
      {"largest length", Reply({head + "Content-length: 127999\r\n\r\n" + body}), 0, body},
      {"nothing at all", Reply({}), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only a reply left open ends by a silence; a gap of the server's is never one.
    const Exchange got = Ask(c.reply, c.reply.close_after ? Patient() : Quick());
    if (c.result == -100) {
      EXPECT_EQ(got.result, static_cast<int>(got.header.size() + got.body.size()));
      EXPECT_TRUE(got.header.starts_with("HTTP/1.1 200 OK\r\n"));
      EXPECT_TRUE(got.header.ends_with("\r\n\r\n"));
    } else {
      EXPECT_EQ(got.result, c.result);
    }
    EXPECT_EQ(got.body, c.body);
  }
}

TEST(HttpReadReply, HeaderFloodIsAnError) {
  std::vector<std::string> segments = {"HTTP/1.1 200 OK\r\n"};
  for (int i = 0; i < 700; ++i) segments.push_back("X-Pad: " + std::string(190, 'p') + "\r\n");
  segments.push_back("Content-length: 2\r\n\r\nok");
  // The reply closes after it: nothing here waits for a silence.
  const Exchange got = Ask(Reply(std::move(segments)), Patient());
  EXPECT_EQ(got.result, -1);
  EXPECT_LE(got.header.size(), kHttpReplyBufferSize - 1);
}

// A line whose bytes keep coming, but never its end, runs into the line time-out; a line that
// simply stops is what came.
TEST(HttpReadReply, StalledLine) {
  // A byte every 20 ms for far longer than the line time-out, so no gap of a loaded server comes
  // near the read wait; the reply ends at the line time-out, bounded generously from above.
  StreamSettings trickling = Quick();
  trickling.http_read_wait_ms = 5000;
  trickling.http_line_timeout_ms = 400;
  std::vector<std::string> trickle = {"HTTP/1.1 200 OK\r\nX-Slow: "};
  for (int i = 0; i < 3000; ++i) trickle.push_back("s");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(Reply(trickle, false, 20), trickling).result, -2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  const Exchange cut = Ask(Reply({"HTTP/1.1 200 OK\r\nX-Cut: abc"}, false));
  EXPECT_EQ(cut.result, static_cast<int>(cut.header.size()));
  EXPECT_EQ(cut.header, "HTTP/1.1 200 OK\r\nX-Cut: abc");
}

TEST(HttpConnect, RefusedAndUnknownHosts) {
  fakes::TcpScriptServer server;
  const uint16_t port = server.Start();
  server.Stop();  // nothing listens there now
  CommandConnection connection;
  EXPECT_EQ(HttpConnect("127.0.0.1", port, connection, Quick()), 0);
  EXPECT_EQ(HttpConnect("camera.invalid", 80, connection, Quick()), 0);
  EXPECT_EQ(HttpConnect("127.0.0.1", 0, connection, Quick()), 0);
}

}  // namespace
