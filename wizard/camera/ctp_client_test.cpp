// Tests of the CTP/1.0 client against a scripted camera on 127.0.0.1.
#include "wizard/camera/ctp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/tcp_script_server.h"

namespace {

// Cuts the byte stream into CTP requests: header block plus the announced body.
size_t FrameCtp(std::string_view buffered) {
  const size_t end = buffered.find("\r\n\r\n");
  if (end == buffered.npos) return 0;
  const std::string_view name = "Content-Length:";
  const size_t at = buffered.find(name);
  size_t length = 0;
  if (at != buffered.npos && at < end) {
    length = std::stoul(std::string(buffered.substr(at + name.size(), end - at - name.size())));
  }
  return buffered.size() >= end + 4 + length ? end + 4 + length : 0;
}

std::string Verb(const std::string& request) {
  const size_t begin = request.find(' ') + 1;
  return request.substr(begin, request.find(' ', begin) - begin);
}

// A reply with an announced length.
std::string Reply(const std::string& status, const std::string& body) {
  return "CTP/1.0 " + status + "\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

fakes::TcpReply Answer(std::string text) {
  fakes::TcpReply reply;
  reply.segments.push_back(std::move(text));
  return reply;
}

class CtpTest : public testing::Test {
 protected:
  void SetUp() override {
    CtpTimeouts t;
    t.write_wait_ms = 2000;
    t.reply_wait_ms = 3000;
    t.idle_ms = 300;
    SetCtpTimeouts(t);
    server_.SetFramer(FrameCtp);
    // Every command succeeds unless a test says otherwise.
    Respond([](const fakes::TcpRequest&) { return Answer(Reply("200 OK", "\r\n")); });
    port_ = server_.Start();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    CtpSockets().JoinReboots();
    CtpSockets().Clear();
    server_.Stop();
    SetCtpTimeouts(CtpTimeouts{});
  }
  void Respond(fakes::TcpResponder responder) { server_.SetResponder(std::move(responder)); }
  CtpSocketPtr Connection() { return GetCtpSocket("127.0.0.1", port_); }

  fakes::TcpScriptServer server_;
  uint16_t port_ = 0;
};

// Every command's request, byte for byte.
TEST_F(CtpTest, RequestBytes) {
  struct Case {
    const char* what;
    std::function<void(TCTPSocket*)> send;
    std::string bytes;
  };
  TDEVWiFi wifi;
  wifi.enable = 1;
  wifi.ssid = " home net ";
  wifi.authmode = "WPA2PSK";
  wifi.encryptype = "AES";
  wifi.key = "secret ";
  const Case cases[] = {
      {"keepalive", [](TCTPSocket* s) { CtpKeepAlive(s); },
       "CMD keepalive CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n"},
      {"login, trimmed", [](TCTPSocket* s) { CtpLogin(s, " rediz ", ""); },
       "CMD cfgusr CTP/1.0\r\nContent-Length:17\r\n\r\n-login rediz:\r\n\r\n"},
      {"oray state", [](TCTPSocket* s) { CtpGetOrayState(s); },
       "CMD getoraystate CTP/1.0\r\nContent-Length:9\r\n\r\n-list\r\n\r\n"},
      {"wifi read", [](TCTPSocket* s) { CtpGetWiFi(s); },
       "CMD cfgwnic CTP/1.0\r\nContent-Length:9\r\n\r\n-list\r\n\r\n"},
      {"wifi write", [&](TCTPSocket* s) { CtpSetWiFi(s, wifi); },
       "CMD cfgwnic CTP/1.0\r\nContent-Length:78\r\n\r\n-enable 1\r\n-ssid home net\r\n"
       "-authmode WPA2PSK\r\n-encryptype AES\r\n-key secret\r\n\r\n"},
      {"iwlist",
       [](TCTPSocket* s) {
         std::vector<TWiFi2> list;
         CtpWiFiList(s, list);
       },
       "CMD iwlist CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n"},
  };
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send(socket.get());
    ASSERT_TRUE(server_.WaitForRequests(index + 1));
    EXPECT_EQ(server_.Requests()[index].bytes, c.bytes);
    ++index;
  }
  EXPECT_EQ(std::string("CMD keepalive CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n").size(), 45u);
  EXPECT_EQ(server_.ConnectionCount(), 1u);  // every command on one connection
}

// The pool hands out the same connection while its keepalive succeeds; several requests share
// one TCP connection.
TEST_F(CtpTest, PoolReusesLiveConnection) {
  CtpSocketPtr first = Connection();
  ASSERT_TRUE(first);
  EXPECT_TRUE(CtpLogin(first, "rediz", "rediz"));
  CtpSocketPtr second = Connection();
  EXPECT_EQ(first, second);
  EXPECT_EQ(CtpGetOrayState(second), 5);  // no "-status" line
  ASSERT_TRUE(server_.WaitForRequests(3));
  const auto requests = server_.Requests();
  EXPECT_EQ(Verb(requests[0].bytes), "cfgusr");
  EXPECT_EQ(Verb(requests[1].bytes), "keepalive");  // the pool's check
  EXPECT_EQ(Verb(requests[2].bytes), "getoraystate");
  for (const auto& r : requests) EXPECT_EQ(r.connection, 1u);
  EXPECT_EQ(CtpSockets().Count(), 1u);

  ReleaseCtpSocket(first);
  EXPECT_EQ(CtpSockets().Count(), 0u);
  EXPECT_TRUE(CtpKeepAlive(first));  // still usable by whoever holds it
  ReleaseCtpSocket(nullptr);
}

// Replies that arrive in pieces are read whole: by their announced length, or up to a short
// silence when there is none.
TEST_F(CtpTest, ReplySplitAcrossSegments) {
  const std::string body =
      "-enable 1\r\n-ssid cafe\r\n-authmode WPAPSK\r\n-encryptype TKIP\r\n"
      "-key k1\r\n-dhcpen 1\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> segments;
    int gap_ms;
  };
  const std::string with_length = Reply("200 OK", body);
  const std::string without_length = "CTP/1.0 200 OK\r\n\r\n" + body;
  const Case cases[] = {
      // The gap is longer than the silence that ends a reply without a length.
      {"length, split in the body", {with_length.substr(0, 50), with_length.substr(50)}, 900},
      // Until the header block is complete, pieces must follow within the silence.
      {"length, split in the header", {with_length.substr(0, 10), with_length.substr(10)}, 20},
      {"no length, three pieces",
       {without_length.substr(0, 5), without_length.substr(5, 40), without_length.substr(45)},
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CtpTimeouts t = GetCtpTimeouts();
    t.idle_ms = c.gap_ms > 100 ? 300 : 2000;  // generous where the pieces must be waited for
    SetCtpTimeouts(t);
    Respond([&](const fakes::TcpRequest&) {
      fakes::TcpReply reply;
      reply.segments = c.segments;
      reply.gap_ms = c.gap_ms;
      return reply;
    });
    CtpSocketPtr socket = Connection();
    ASSERT_TRUE(socket);
    auto wifi = CtpGetWiFi(socket);
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->enable, 1);
    EXPECT_EQ(wifi->ssid, "cafe");
    EXPECT_EQ(wifi->authmode, "WPAPSK");
    EXPECT_EQ(wifi->encryptype, "TKIP");
    EXPECT_EQ(wifi->key, "k1");  // in the last piece
    EXPECT_EQ(wifi->dhcpen, 1);
    ReleaseCtpSocket(socket);
  }
}

// A camera that closes after its reply: the reply counts, and the next lookup replaces the
// connection instead of handing out a dead one.
TEST_F(CtpTest, CloseAfterReply) {
  Respond([](const fakes::TcpRequest&) {
    fakes::TcpReply reply = Answer(Reply("200 OK", "-status 0\r\n"));
    reply.close_after = true;
    return reply;
  });
  CtpSocketPtr first = Connection();
  ASSERT_TRUE(first);
  EXPECT_EQ(CtpGetOrayState(first), 0);
  ASSERT_TRUE(server_.WaitForClosedConnections(1));
  CtpSocketPtr second = Connection();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(CtpKeepAlive(first));
  EXPECT_EQ(CtpGetOrayState(second), 0);
  EXPECT_EQ(server_.ConnectionCount(), 2u);
}

// A silent camera: the wait ends with failure, and the connection is not reused (a late reply
// would otherwise be taken for the answer to the next command).
TEST_F(CtpTest, SilentCamera) {
  CtpTimeouts t = GetCtpTimeouts();
  t.reply_wait_ms = 200;
  SetCtpTimeouts(t);
  Respond([](const fakes::TcpRequest& r) {
    if (r.connection == 1) return fakes::TcpReply{};  // silence
    return Answer(Reply("200 OK", "\r\n"));
  });
  CtpSocketPtr first = Connection();
  ASSERT_TRUE(first);
  EXPECT_FALSE(CtpLogin(first, "rediz", "rediz"));
  EXPECT_TRUE(first->Dead());
  // The second camera answers: its wait is the fixture's, which a loaded machine does not reach.
  t.reply_wait_ms = 3000;
  SetCtpTimeouts(t);
  CtpSocketPtr second = Connection();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(CtpKeepAlive(second));
}

// Login results by the camera's answer.
TEST_F(CtpTest, LoginAnswers) {
  struct Case {
    const char* what;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"accepted", Reply("200 OK", "\r\n"), true},
      {"refused", Reply("401 Unauthorized", "-error bad login\r\n"), false},
      {"200 without OK", Reply("200 Done", "\r\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Respond([&](const fakes::TcpRequest&) { return Answer(c.reply); });
    CtpSocketPtr socket = Connection();
    ASSERT_TRUE(socket);
    EXPECT_EQ(CtpLogin(socket, "admin", "pw"), c.ok);
  }
}

// A camera that writes its replies in small pieces with pauses longer than the silence that ends
// a reply without a length: each reply is still read whole, so a refused login stays refused and
// the next command gets its own answer.
TEST_F(CtpTest, PausesInsideTheHeaderBlock) {
  CtpTimeouts t = GetCtpTimeouts();
  t.idle_ms = 50;
  SetCtpTimeouts(t);
  const auto pieces = [](const std::string& text) {
    fakes::TcpReply reply;
    for (size_t at = 0; at < text.size(); at += 9) reply.segments.push_back(text.substr(at, 9));
    reply.gap_ms = 120;  // more than twice the silence
    return reply;
  };
  Respond([&](const fakes::TcpRequest& r) {
    if (Verb(r.bytes) == "cfgusr") return pieces(Reply("401 Unauthorized", "-error bad\r\n"));
    return pieces(Reply("200 OK", "\r\n"));
  });
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  EXPECT_TRUE(CtpKeepAlive(socket));
  EXPECT_FALSE(CtpLogin(socket, "admin", "wrong"));
  EXPECT_TRUE(CtpKeepAlive(socket));
  EXPECT_EQ(server_.Requests().size(), 3u);  // one connection kept in step throughout
  EXPECT_EQ(server_.Requests().back().connection, 1u);
}

// A reply that breaks off before its header block is complete is a failure, and the connection
// is not used again.
TEST_F(CtpTest, ReplyCutBeforeItsHeaderBlock) {
  Respond([](const fakes::TcpRequest&) {
    fakes::TcpReply reply = Answer("CTP/1.0 200 OK\r\nContent-Le");
    reply.close_after = true;
    return reply;
  });
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  EXPECT_FALSE(CtpKeepAlive(socket));
  CtpSocketPtr next = Connection();
  EXPECT_NE(socket, next);
}

// Texts that would break out of their option line are refused before anything is sent.
TEST_F(CtpTest, LineBreaksRefused) {
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  EXPECT_FALSE(CtpLogin(socket, "admin\r\n-reset 1", "pw"));
  EXPECT_FALSE(CtpLogin(socket, "admin", "pw\n-x"));
  TDEVWiFi wifi;
  wifi.key = "a\rb";
  EXPECT_FALSE(CtpSetWiFi(socket, wifi));
  wifi.key = "ab";
  wifi.ssid = "x\ny";
  EXPECT_FALSE(CtpSetWiFi(socket, wifi));
  EXPECT_EQ(server_.BytesReceived(), 0u);
  // Surrounding line breaks are trimmed away like blanks.
  EXPECT_TRUE(CtpLogin(socket, "admin\r\n", "pw"));
}

// The service state of "getoraystate".
TEST_F(CtpTest, OrayState) {
  struct Case {
    const char* what;
    std::string reply;
    int state;
  };
  const Case cases[] = {
      {"value", Reply("200 OK", "-status 3\r\n"), 3},
      {"no option", Reply("200 OK", "-other 1\r\n"), 5},
      {"no number", Reply("200 OK", "-status busy\r\n"), 5},
      {"last line wins", Reply("200 OK", "-status 1\r\n-status 4\r\n"), 4},
      {"longer name is another option", Reply("200 OK", "-statusx 1\r\n"), 5},
      {"failed command", Reply("500 Error", "-status 0\r\n"), 5},
      {"option in the header block only", "CTP/1.0 200 OK\r\n-status 2\r\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Respond([&](const fakes::TcpRequest&) { return Answer(c.reply); });
    CtpSocketPtr socket = Connection();
    ASSERT_TRUE(socket);
    EXPECT_EQ(CtpGetOrayState(socket), c.state);
    ReleaseCtpSocket(socket);  // each case on a fresh connection
  }
}

// Options match their whole name: "-ddns" never takes the line of "-ddnsuser".
TEST(CtpOptions, WholeNameMatch) {
  struct Case {
    std::string line;
    std::string name;
    bool found;
    std::string value;
  };
  const Case cases[] = {
      {"-ddns host.example", "-ddns", true, "host.example"},
      {"-ddnsuser bob", "-ddns", false, ""},
      {"  -key   two words  ", "-key", true, "two words"},
      {"-key", "-key", true, ""},
      {"-key\tv", "-key", true, "v"},
      {"x -key v", "-key", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string value = "unchanged";
    EXPECT_EQ(CtpLineOption(c.line, c.name, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : "unchanged");
  }
}

TEST_F(CtpTest, WiFiReadNotOk) {
  Respond([](const fakes::TcpRequest&) { return Answer(Reply("404 Not Found", "-ssid a\r\n")); });
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  EXPECT_EQ(CtpGetWiFi(socket), nullptr);
  EXPECT_FALSE(CtpSetWiFi(socket, TDEVWiFi{}));
}

// The "iwlist" reply: seven comma-separated fields per network.
TEST(CtpWiFiListParse, Table) {
  struct Case {
    const char* what;
    std::string line;
    bool added;
    TWiFi2 expected;
    std::string caption;
  };
  const Case cases[] = {
      {"full line",
       "home,00:11:22:33:44:55,1,6,2,2, 80 ",
       true,
       {"home", 1, 6, 2, 2, "80"},
       "home(80%)"},
      {"no numbers", "cafe,x,a,,-,b,55", true, {"cafe", 0, 0, 0, 0, "55"}, "cafe(55%)"},
      {"blanks in the SSID stay",
       " my net ,x,0,1,0,0,9",
       true,
       {" my net ", 0, 1, 0, 0, "9"},
       " my net (9%)"},
      {"empty SSID", ",x,1,2,3,4,50", false, {}, ""},
      {"six fields", "home,x,1,2,3,4", false, {}, ""},
      {"eight fields", "home,x,1,2,3,4,5,6", false, {}, ""},
      {"empty line", "", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TWiFi2> list(1);
    list[0].ssid = "kept";  // the list is not cleared
    ParseCtpWiFiList("CTP/1.0 200 OK\r\n\r\n" + c.line + "\r\n", list);
    ASSERT_EQ(list.size(), c.added ? 2u : 1u);
    EXPECT_EQ(list[0].ssid, "kept");
    if (!c.added) continue;
    EXPECT_EQ(CtpWiFiCaption(list[1]), c.caption);
    const TWiFi2* network = &list[1];
    EXPECT_EQ(network->ssid, c.expected.ssid);
    EXPECT_EQ(network->value1, c.expected.value1);
    EXPECT_EQ(network->value2, c.expected.value2);
    EXPECT_EQ(network->value3, c.expected.value3);
    EXPECT_EQ(network->value4, c.expected.value4);
    EXPECT_EQ(network->quality, c.expected.quality);
  }
}

TEST_F(CtpTest, WiFiListOverTheWire) {
  std::string status = "200 OK";
  Respond([&](const fakes::TcpRequest&) {
    return Answer(Reply(status, "a,m,1,6,1,2,70\r\n,m,0,0,0,0,10\r\nb,m,0,11,0,0,40\r\n"));
  });
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  std::vector<TWiFi2> list;
  EXPECT_TRUE(CtpWiFiList(socket, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(CtpWiFiCaption(list[0]), "a(70%)");
  EXPECT_EQ(CtpWiFiCaption(list[1]), "b(40%)");

  status = "500 Busy";
  EXPECT_FALSE(CtpWiFiList(socket, list));  // at once, though the list holds entries
  EXPECT_EQ(list.size(), 2u);

  status = "200 OK";
  Respond([](const fakes::TcpRequest&) { return Answer(Reply("200 OK", ",m,0,0,0,0,10\r\n")); });
  std::vector<TWiFi2> empty;
  EXPECT_FALSE(CtpWiFiList(socket, empty));
}

// Connections that cannot be made.
TEST_F(CtpTest, NoConnection) {
  EXPECT_EQ(GetCtpSocket("127.0.0.256", port_), nullptr);
  EXPECT_EQ(GetCtpSocket("camera", port_), nullptr);
  EXPECT_EQ(GetCtpSocket("127.0.0.1", 0), nullptr);
  EXPECT_EQ(GetCtpSocket("127.0.0.1", 70000), nullptr);
  EXPECT_THROW(TCTPSocket("1.2.3", 80), std::invalid_argument);
  EXPECT_EQ(CtpSockets().Count(), 0u);
  EXPECT_EQ(CtpRequest("300.1.1.1", port_, CtpRequestText("keepalive", "\r\n")), "");

  // Nobody listens: the connection exists but its first command fails.
  fakes::TcpScriptServer gone;
  const uint16_t closed_port = gone.Start();
  gone.Stop();
  CtpSocketPtr socket = GetCtpSocket("127.0.0.1", closed_port);
  ASSERT_TRUE(socket);
  EXPECT_FALSE(CtpLogin(socket, "a", "b"));
  EXPECT_EQ(CtpGetOrayState(socket), 5);
  EXPECT_EQ(CtpGetWiFi(socket), nullptr);

  // Null connections fail as network failures do.
  std::vector<TWiFi2> list;
  EXPECT_FALSE(CtpKeepAlive(nullptr));
  EXPECT_EQ(CtpGetOrayState(nullptr), 5);
  EXPECT_FALSE(CtpWiFiList(nullptr, list));
  EXPECT_EQ(CtpExchange(nullptr, "x"), "");
}

// Replies are kept up to 10240 bytes, however much the camera sends.
TEST_F(CtpTest, ReplyCap) {
  Respond([](const fakes::TcpRequest&) {
    return Answer("CTP/1.0 200 OK\r\n\r\n" + std::string(20000, 'x'));
  });
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  EXPECT_EQ(CtpExchange(socket, CtpRequestText("keepalive", "\r\n")).size(), 10240u);
  // The rest of that reply must not pass for the answer to the next command.
  EXPECT_TRUE(socket->Dead());
  EXPECT_NE(Connection(), socket);
}

// Many threads on one camera: each exchange gets its own reply (one at a time per connection).
TEST_F(CtpTest, ThreadsShareTheConnection) {
  Respond([](const fakes::TcpRequest& r) {
    const size_t at = r.bytes.find("-id ");
    const std::string id = r.bytes.substr(at + 4, r.bytes.find('\r', at) - at - 4);
    return Answer(Reply("200 OK", "-id " + id + "\r\n"));
  });
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        const std::string id = std::to_string(t * 100 + i);
        const std::string reply =
            CtpRequest("127.0.0.1", port_, CtpRequestText("echo", CtpBody({{"id", id}})));
        if (reply.find("-id " + id + "\r\n") == reply.npos) ++mismatches;
        if (i % 5 == 4) ReleaseCtpSocket(GetCtpSocket("127.0.0.1", port_));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

// The restart thread sends its command even when the page releases the connection right after
// starting it.
TEST_F(CtpTest, RebootThread) {
  CtpSocketPtr socket = Connection();
  ASSERT_TRUE(socket);
  ASSERT_TRUE(CtpSetWiFi(socket, TDEVWiFi{}));
  TRebootThread::Start("127.0.0.1", port_);
  ReleaseCtpSocket(socket);
  socket.reset();
  CtpSockets().JoinReboots();
  bool restarted = false;
  for (const auto& r : server_.Requests()) restarted = restarted || Verb(r.bytes) == "restart";
  EXPECT_TRUE(restarted);
  const auto requests = server_.Requests();
  EXPECT_EQ(requests.back().bytes, "CMD restart CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n");
}

}  // namespace
