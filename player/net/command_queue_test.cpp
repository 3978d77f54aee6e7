// The device client's command queue, SD-card listing and playback against scripted cameras on
// loopback: what goes out, in which order, what the callbacks get, and how destruction ends a
// stalled exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/net/device_host_test_util.h"
#include "player/net/media_packet.h"
#include "player/net/param_blocks.h"
#include "player/net/tcp_net_device.h"
#include "testing/media_server.h"
#include "testing/tcp_script_server.h"

namespace {

using Host = testutil::DeviceHost;

// Each string is copied with one byte to spare into a zero-filled DeviceInfo, so it stays
// NUL-terminated even when the text is longer than its field. The user and password set here
// become the login that kLogin and the playback query expect.
DeviceInfo Camera(int port, const char* host = "127.0.0.1") {
  DeviceInfo info{};
  std::strncpy(info.user, "admin", sizeof(info.user) - 1);
  std::strncpy(info.password, "pw", sizeof(info.password) - 1);
  std::strncpy(info.host, host, sizeof(info.host) - 1);
  info.port = port;
  return info;
}

// Only the fields set here differ from the StreamSettings defaults. The half-second connect waits
// let the dead-port cases fail quickly. The short poll and resolve intervals let queued commands
// go out without a noticeable delay.
StreamSettings Quick() {
  StreamSettings s;
  s.connect_timeout_ms = 500;
  s.receive_poll_ms = 20;
  s.http_connect_timeout_ms = 500;
  // Every scripted reply closes its connection: the read wait never ends one, it only has to
  // outlast a loaded machine's delay before the script server's thread answers.
  s.http_read_wait_ms = 10000;
  s.command_poll_ms = 5;
  s.resolve_interval_ms = 50;
  return s;
}

// The length is the body's exact byte count, so HttpReadReply takes the whole body and nothing
// more. For example, the body "var result=\"ok\";\r\n" is 18 bytes and is announced as
// "Content-length: 18". The lowercase l is the camera's own spelling.
std::string CameraReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The request line of a request, without its header block.
std::string FirstLine(const std::string& request) {
  // find yields npos when there is no CRLF, and substr(0, npos) then returns the whole request.
  return request.substr(0, request.find("\r\n"));
}

// A camera whose CGIs answer from a table; requests are kept in arrival order.
class ScriptedCamera {
 public:
  // The framer cuts each request at the blank line that ends its header. The responder runs on the
  // server's thread under mutex_. Matching the CGI name followed by "?" keeps one name from
  // matching a longer one that starts with it.
  ScriptedCamera() {
    server_.SetFramer(fakes::FrameByDelimiter("\r\n\r\n"));
    server_.SetResponder([this](const fakes::TcpRequest& request) {
      const std::string line = FirstLine(request.bytes);
      std::unique_lock<std::mutex> lock(mutex_);
      if (!held_.empty() && line.starts_with("GET " + held_ + "?")) {
        // wait releases mutex_ while blocked, so Answer and Release from the test thread can still
        // take it. The predicate also absorbs spurious wake-ups.
        released_.wait(lock, [&] { return held_.empty(); });
      }
      // Entries are searched in the order they were added, so a second Answer for the same CGI
      // never takes effect.
      for (const auto& [cgi, reply] : replies_) {
        if (line.starts_with("GET " + cgi + "?")) return reply;
      }
      // A CGI with no entry gets a 200 reply with an empty body rather than no reply, so the
      // device's read still ends.
      return fakes::TcpReply{{CameraReply("")}, 0, true};
    });
    port_ = server_.Start();
  }
  void Answer(const std::string& cgi, const std::string& body) {
    Answer(cgi, fakes::TcpReply{{CameraReply(body)}, 0, true});
  }
  void Answer(const std::string& cgi, fakes::TcpReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.emplace_back(cgi, std::move(reply));
  }
  // Requests for `cgi` get no answer until Release().
  void Hold(const std::string& cgi) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = cgi;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    // notify_all wakes every responder held on the CGI, since several requests for it may be
    // waiting.
    released_.notify_all();
  }
  // The request lines in the order their connections were made (one request each), which is
  // the order the device sent them.
  std::vector<std::string> Lines() const {
    std::vector<fakes::TcpRequest> requests = server_.Requests();
    // The sort is stable, so requests on the same connection keep the order in which the server
    // recorded them.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const auto& a, const auto& b) { return a.connection < b.connection; });
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(FirstLine(r.bytes));
    return out;
  }
  uint16_t port() const { return port_; }
  fakes::TcpScriptServer& server() { return server_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::string held_;
  std::vector<std::pair<std::string, fakes::TcpReply>> replies_;
  fakes::TcpScriptServer server_;
  uint16_t port_ = 0;
};

// This is the login query the device appends to every CGI path, built from the user and password
// that Camera sets.
const char kLogin[] = "?loginuse=admin&loginpas=pw";

NetworkBlock SomeNetwork() {
  NetworkBlock net{};
  std::strcpy(net.ip, "127.0.0.1");
  std::strcpy(net.mask, "255.0.0.0");
  net.port = 8081;
  return net;
}

// The body lists the variables in the block's order. The expectations show led_mode read from the
// first variable and ptz_preset from preset_onstart, the last one.
TEST(CommandQueue, GetReportsTheParsedBlockUnderItsCode) {
  ScriptedCamera camera;
  camera.Answer("get_misc.cgi",
                "var led_mode=1;\nvar ptz_center_onstart=1;\nvar ptruntimes=2;\n"
                "var ptz_patrol_rate=3;\nvar ptz_patrol_up_rate=4;\nvar ptz_patrol_down_rate=5;\n"
                "var ptz_patrol_left_rate=6;\nvar ptz_patrol_right_rate=7;\n"
                "var ptz_disppreset=8;\nvar preset_onstart=9;\n");
  Host host;
  CTcpNetDevice device(Camera(camera.port()), Quick());
  EXPECT_EQ(device.param_callback(&Host::OnGet, &Host::OnSet, &host), 1);
  EXPECT_EQ(device.get_network(kCmdGetMisc), 1);
  ASSERT_TRUE(host.Wait([](Host& h) { return !h.gets_.empty(); }));
  EXPECT_EQ(host.gets_[0].code, kCmdGetMisc);
  ASSERT_EQ(host.gets_[0].block.size(), sizeof(MiscBlock));
  MiscBlock misc;
  // Copying into a local MiscBlock avoids reading the struct straight out of the vector's byte
  // buffer.
  std::memcpy(&misc, host.gets_[0].block.data(), sizeof misc);
  EXPECT_EQ(misc.led_mode, 1);
  EXPECT_EQ(misc.ptz_preset, 9);
  const std::string expected = "GET get_misc.cgi" + std::string(kLogin) + " HTTP/1.1";
  EXPECT_EQ(camera.Lines(), std::vector<std::string>{expected});
  // The header block follows the request line, as on every request.
  EXPECT_EQ(camera.server().Requests()[0].bytes, expected + "\r\n" + device.header_block());
}

// A confirmed network write queues the restart behind what was already waiting; an
// unconfirmed one does not; a pan/tilt code goes out without its reply being read.
TEST(CommandQueue, ConfirmedWritesQueueARestartBehindWaitingCommands) {
  // Holding set_network stalls the first command so the pan/tilt and users writes queue behind it.
  // The answer "ok" is reported as 0 and "error" as -1. The host "localhost" sends the device
  // through name resolution instead of a dotted address.
  ScriptedCamera camera;
  camera.Answer("set_network.cgi", "var result=\"ok\";\r\n");
  camera.Answer("set_users.cgi", "var result=\"error\";\r\n");
  camera.Answer("decoder_control.cgi", fakes::TcpReply{{}, 0, false});  // never answers
  camera.Hold("set_network.cgi");
  Host host;
  CTcpNetDevice device(Camera(camera.port(), "localhost"), Quick());
  device.param_callback(&Host::OnGet, &Host::OnSet, &host);
  const NetworkBlock net = SomeNetwork();
  const UsersBlock users{};
  ASSERT_EQ(device.set_network(kCmdSetNetwork, &net, sizeof net), 1);
  // Waiting until set_network has arrived makes it the command in flight before the others are
  // queued, so the order checked below is fixed.
  ASSERT_TRUE(camera.server().WaitForRequests(1));
  ASSERT_EQ(device.ptz(2), 1);
  ASSERT_EQ(device.set_network(kCmdSetUsers, &users, sizeof users), 1);
  camera.Release();
  ASSERT_TRUE(host.Wait([](Host& h) { return h.sets_.size() == 2; }));
  // The restart request follows the set callbacks, so all four requests are waited for separately
  // before the lines are read.
  ASSERT_TRUE(camera.server().WaitForRequests(4));
  EXPECT_EQ(host.sets_,
            (std::vector<std::pair<int, int>>{{kCmdSetNetwork, 0}, {kCmdSetUsers, -1}}));
  const std::vector<std::string> lines = camera.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("GET set_network.cgi"));
  EXPECT_EQ(lines[1], "GET decoder_control.cgi" + std::string(kLogin) + "&command=2 HTTP/1.1");
  EXPECT_TRUE(lines[2].starts_with("GET set_users.cgi"));
  EXPECT_EQ(lines[3], "GET reboot.cgi" + std::string(kLogin) + " HTTP/1.1");
}

TEST(CommandQueue, RefusedCommandsAndFailedConnections) {
  // The server is destroyed when the lambda returns, leaving a port where connections are refused.
  const uint16_t dead_port = [] {
    fakes::TcpScriptServer gone;
    return gone.Start();
  }();
  Host host;
  CTcpNetDevice device(Camera(dead_port), Quick());
  device.param_callback(&Host::OnGet, &Host::OnSet, &host);
  const NetworkBlock net = SomeNetwork();
  uint8_t big[1025] = {};
  struct Case {
    const char* what;
    int result;
  };
  // Each call runs as the array is built and must return 0 without queuing anything. The case
  // values show the wifi limits: a length of 683 is refused, 684 is accepted, and 1025 is refused.
  const Case refused[] = {
      {"a set code without data", device.get_network(kCmdSetNetwork)},
      {"a set code through ptz", device.ptz(kCmdSetWifi)},
      {"a block shorter than its code's", device.set_network(kCmdSetNetwork, &net, 331)},
      {"wifi without its keys", device.set_network(kCmdSetWifi, big, 683)},
      {"longer than a command holds", device.set_network(kCmdSetWifi, big, 1025)},
      {"negative length", device.set_network(0x2001, big, -1)},
      {"null data with a length", device.set_network(kCmdSetNetwork, nullptr, 332)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, 0);
  }
  // Accepted, but nothing answers: the write reports -1, the read nothing.
  EXPECT_EQ(device.set_network(kCmdSetWifi, big, 684), 1);
  EXPECT_EQ(device.get_network(kCmdGetNetwork), 1);
  EXPECT_EQ(device.set_network(kCmdSetNetwork, &net, sizeof net), 1);
  // The get sits between the two writes in the queue. Once both writes have reported, it has had
  // its turn, so an empty gets_ means a failed read sends no callback.
  ASSERT_TRUE(host.Wait([](Host& h) { return h.sets_.size() == 2; }));
  EXPECT_EQ(host.sets_,
            (std::vector<std::pair<int, int>>{{kCmdSetWifi, -1}, {kCmdSetNetwork, -1}}));
  EXPECT_TRUE(host.gets_.empty());
}

// A refused login answers without the variables: a read reports nothing, a write -1.
TEST(CommandQueue, RefusedLogin) {
  ScriptedCamera camera;
  // "Auth Failed" carries no var lines, so nothing can be parsed from either reply.
  camera.Answer("get_params.cgi", "Auth Failed\r\n");
  camera.Answer("set_ddns.cgi", "Auth Failed\r\n");
  Host host;
  CTcpNetDevice device(Camera(camera.port()), Quick());
  device.param_callback(&Host::OnGet, &Host::OnSet, &host);
  const DdnsBlock ddns{};
  device.get_network(kCmdGetNetwork);
  device.set_network(kCmdSetDdns, &ddns, sizeof ddns);
  // The write's answer comes after the read was handled.
  ASSERT_TRUE(host.Wait([](Host& h) { return !h.sets_.empty(); }));
  EXPECT_EQ(host.sets_, (std::vector<std::pair<int, int>>{{kCmdSetDdns, -1}}));
  EXPECT_TRUE(host.Wait([](Host& h) { return h.gets_.empty(); }, 0));
}

// The reply stops in the middle of a header line and stays open. With 60-second waits, only the
// socket shutdown during destruction can end the read quickly. The single recorded request shows
// the queued second get was never sent.
TEST(CommandQueue, DestroyingDuringAStalledCommandReturnsAtOnce) {
  ScriptedCamera camera;
  camera.Answer("get_params.cgi", fakes::TcpReply{{"HTTP/1.1 200 OK\r\nX-Slow: "}, 0, false});
  StreamSettings settings = Quick();
  settings.http_read_wait_ms = 60000;
  settings.http_line_timeout_ms = 60000;
  auto device = std::make_unique<CTcpNetDevice>(Camera(camera.port()), settings);
  device->get_network(kCmdGetNetwork);
  device->get_network(kCmdGetUsers);  // still queued: freed unsent
  ASSERT_TRUE(camera.server().WaitForRequests(1));
  const auto start = std::chrono::steady_clock::now();
  device.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(camera.server().Requests().size(), 1u);
}

TEST(RecordFiles, ListingReportsEveryFileInOrder) {
  ScriptedCamera camera;
  // record_num0 announces three files but names only two. The third is still reported, with an
  // empty name and a size of 0.
  camera.Answer("get_record_file.cgi",
                "var record_num0=3;\r\n"
                "var record_name0[0]=\"20240102083015_010.avi\";\r\n"
                "var record_size0[0]=1048576;\r\n"
                "var record_name0[1]=\"20240102090000_010.avi\";\r\n"
                "var record_size0[1]=2048;\r\n");
  Host host;
  CTcpNetDevice device(Camera(camera.port()), Quick());
  // Month 13 is refused at once with 0, and no request is sent; the single line checked below
  // confirms this.
  EXPECT_EQ(device.record_file_search_list(2024, 13, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, &Host::OnFile,
                                           &host),
            0);  // no such month
  EXPECT_EQ(device.record_file_search_list(2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59,
                                           &Host::OnFile, &host),
            1);
  ASSERT_TRUE(host.Wait([](Host& h) { return h.files_.size() == 3; }));
  EXPECT_EQ(host.files_[0].name, "20240102083015_010.avi");
  // head holds the first eight characters of the name, its date part.
  EXPECT_EQ(host.files_[0].head, "20240102");
  EXPECT_EQ(host.files_[0].size, 1048576);
  EXPECT_EQ(host.files_[1].name, "20240102090000_010.avi");
  EXPECT_EQ(host.files_[1].size, 2048);
  EXPECT_EQ(host.files_[2].name, "");  // counted, but not named
  EXPECT_EQ(host.files_[2].head, "");
  EXPECT_EQ(host.files_[2].size, 0);
  const std::vector<std::string> lines = camera.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("GET get_record_file.cgi" + std::string(kLogin) + "&startdate="));
  EXPECT_TRUE(lines[0].ends_with(" HTTP/1.1"));

  // A second listing waits for the first: its files come after all of the first's.
  EXPECT_EQ(device.record_file_search_list(2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59,
                                           &Host::OnFile, &host),
            1);
  EXPECT_EQ(device.record_file_search_list(2024, 1, 2, 0, 0, 0, 2024, 1, 2, 23, 59, 59,
                                           &Host::OnFile, &host),
            1);
  ASSERT_TRUE(host.Wait([](Host& h) { return h.files_.size() == 9; }));
  // Nine files come from three listings of three files each. The i % 3 pattern of sizes holds only
  // if each listing's files arrive as a whole block, in order.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(host.files_[i].size, host.files_[i % 3].size);
}

TEST(RecordFiles, PlaybackFromAnOffsetOnANewConnection) {
  // Each queued script serves one connection, so the seek must open a second connection to receive
  // the second packet.
  fakes::MediaServer server;
  const std::string first = fakes::MediaPacket(kPacketH264KeyFrame, "first", 1);
  const std::string second = fakes::MediaPacket(kPacketH264Frame, "second", 2);
  server.QueueScript(fakes::MediaScript().Write(first));
  server.QueueScript(fakes::MediaScript().Write(second));
  Host host;
  CTcpNetDevice device(Camera(server.port()), Quick());
  // Stopping when nothing is playing still returns 1.
  EXPECT_EQ(device.record_file_stop(), 1);  // nothing playing yet
  // A null name and a 512-character name are both refused without connecting. The 511-character
  // name at the end of the test is accepted.
  EXPECT_EQ(device.record_file_start(nullptr, &Host::OnData, &host), 0);
  EXPECT_EQ(device.record_file_start(std::string(512, 'n').c_str(), &Host::OnData, &host), 0);
  EXPECT_EQ(device.record_file_start("20240102083015_010.avi", &Host::OnData, &host), 1);
  ASSERT_TRUE(host.Wait([](Host& h) { return h.data_.size() == 1; }));
  // The new offset goes out on a fresh connection with the same file name, as the second request
  // line and the count of two connections show.
  EXPECT_EQ(device.record_file_set_pos(1048576), 1);
  ASSERT_TRUE(host.Wait([](Host& h) { return h.data_.size() == 2; }));
  EXPECT_EQ(host.data_, (std::vector<std::string>{first, second}));
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "GET /livestream.cgi?user=admin&pwd=pw&streamid=4&filename=20240102083015_010.avi"
            "&offset=0 HTTP/1.1\r\n" +
                device.header_block());
  EXPECT_EQ(FirstLine(requests[1]),
            "GET /livestream.cgi?user=admin&pwd=pw&streamid=4&filename=20240102083015_010.avi"
            "&offset=1048576 HTTP/1.1");
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(device.record_file_stop(), 1);
  // A name that fills its 511 bytes is sent whole.
  const std::string long_name(511, 'n');
  EXPECT_EQ(device.record_file_start(long_name.c_str(), &Host::OnData, &host), 1);
  ASSERT_TRUE(server.WaitForRequests(3));
  EXPECT_NE(server.requests()[2].find("filename=" + long_name + "&offset=0 "), std::string::npos);
}

}  // namespace
