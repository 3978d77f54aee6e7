// Network helpers: address text, version comparison, the UDP listener's port search against
// held ports, and GetUrl against a loopback HTTP server.
#include "foundation/tools_net.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/net/udp_listener.h"
#include "platform/net/udp_socket.h"
#include "testing/http_server.h"
#include "testing/main_thread_hooks.h"

namespace {

// Each text is parsed and printed back; leading zeros drop ("010" becomes 10), so the printed text
// is the plain form.
TEST(ToolsNet, StrToIPAndBack) {
  struct Case {
    const char* text;
    std::array<uint8_t, 4> bytes;
    const char* back;
  };
  const Case cases[] = {
      {"192.168.1.20", {192, 168, 1, 20}, "192.168.1.20"},
      {"0.0.0.0", {0, 0, 0, 0}, "0.0.0.0"},
      {"255.255.255.255", {255, 255, 255, 255}, "255.255.255.255"},
      {"010.001.0.9", {10, 1, 0, 9}, "10.1.0.9"},
      {"1.2.3.4.5", {1, 2, 3, 4}, "1.2.3.4"},  // text after the fourth part is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<uint8_t, 4> addr{};
    TTools_Net::StrToIP(c.text, addr.data());
    EXPECT_EQ(addr, c.bytes);
    EXPECT_EQ(TTools_Net::IPToStr(addr.data()), c.back);
  }
}

TEST(ToolsNet, StrToIPRaisesOnBadTextAndLeavesAddressAlone) {
  for (const char* bad : {"", "1.2.3", "1.2.3.", "a.b.c.d", "1..3.4", "300.1.1.1", "1.2.3.256",
                          "-1.2.3.4", "1.2.3.4x"}) {
    SCOPED_TRACE(bad);
    std::array<uint8_t, 4> addr = {9, 9, 9, 9};
    EXPECT_THROW(TTools_Net::StrToIP(bad, addr.data()), EConvertError);
    EXPECT_EQ(addr, (std::array<uint8_t, 4>{9, 9, 9, 9}));
  }
}

TEST(ToolsNet, CompareVersion) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"48.2.0.121", "48.2.0.99", 1},
      {"48.2.0.99", "48.2.0.121", -1},
      {"1.2", "1.2", 0},
      {"1.2", "1.2.0", -1},  // different part counts: compared as text
      {"1.x", "1.0", 0},     // a non-number counts 0
      {"192.168.1.9", "192.168.1.10", -1},
      {"", "", 0},
      {"A.1", "a.1", 0},
      {"2", "10", -1},
      {"abc", "ABD", 0},      // one part each, both non-numbers
      {"b.1", "A.1.0", 1},    // text comparison, case ignored
      {"1.10", "1.9.0", -1},  // text comparison: "1.1" sorts before "1.9"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = TTools_Net::CompareVersion(c.a, c.b);
    // Maps any result onto -1, 0 or 1 before comparing it with the expected sign.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

// Runs main-thread work inline: these tests never deliver datagrams.
using fakes::InlineHook;

TEST(ToolsNet, BindUdpServerSkipsHeldPorts) {
  // A free run of ports: the first is held by another socket.
  platform::net::UdpSocket held;
  uint16_t start = 0;
  // Binding port 0 gets a free port from the system; after Close, `held` claims it. Up to 50
  // attempts are made, because another socket may take the port in between. Only ports below 60000
  // are used, so the whole 1000-port range fits under 65535.
  for (int attempt = 0; attempt < 50 && start == 0; ++attempt) {
    platform::net::UdpSocket any;
    ASSERT_TRUE(any.Bind(0));
    const uint16_t candidate = any.LocalPort();
    any.Close();
    if (candidate < 60000 && held.Bind(candidate)) start = candidate;
  }
  ASSERT_NE(start, 0);

  InlineHook hook;
  platform::net::UdpListener server(hook);
  ASSERT_TRUE(TTools_Net::BindUdpServer(server, start));
  EXPECT_TRUE(server.IsActive());
  // The found port lies above start, since start itself is held.
  EXPECT_GT(server.Port(), start);
  EXPECT_LT(server.Port(), start + TTools_Net::kPortRange);

  platform::net::UdpSocket probe;
  // A second bind must fail, which shows the listener really holds the port it reports.
  EXPECT_FALSE(probe.Bind(server.Port())) << "the server holds the port it reports";
  server.Stop();
}

// From 65530 TriesFrom gives only 6 ports, so holding 65530..65535 leaves the probe nothing to
// bind. If any of them is already in use elsewhere, the test is skipped.
TEST(ToolsNet, BindUdpServerFailsWhenEveryPortIsHeld) {
  // Near the top of the port space only a few ports remain to search: hold them all.
  std::vector<std::unique_ptr<platform::net::UdpSocket>> held;
  const uint16_t start = 65530;
  for (int p = start; p <= 65535; ++p) {
    auto socket = std::make_unique<platform::net::UdpSocket>();
    if (!socket->Bind(static_cast<uint16_t>(p))) GTEST_SKIP() << "port " << p << " is in use";
    held.push_back(std::move(socket));
  }
  InlineHook hook;
  platform::net::UdpListener server(hook);
  EXPECT_FALSE(TTools_Net::BindUdpServer(server, start));
  EXPECT_FALSE(server.IsActive());
}

class GetUrlTest : public ::testing::Test {
 protected:
  // The test needs a non-zero result from Start.
  void SetUp() override { ASSERT_NE(server_.Start(), 0); }
  fakes::HttpServer server_;
};

TEST_F(GetUrlTest, Answers) {
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    bool ok;
    std::string content;  // "old" when it must stay as it was
  };
  // Built with an explicit length of 3, because a plain literal would stop at the NUL.
  std::string with_nul("a\0b", 3);
  const Case cases[] = {
      {"200", fakes::Text(200, "var x=1;"), true, "var x=1;"},
      {"NUL kept", fakes::Text(200, with_nul), true, with_nul},
      {"empty body", fakes::Text(200, ""), true, ""},
      {"401 page", fakes::Text(401, "<html>401 Unauthorized</html>"), false, "old"},
      {"404", fakes::Text(404, "Not Found"), false, "old"},
      {"500", fakes::Text(500, "oops"), false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case registers the same path again, replacing the previous case's reply.
    server_.Handle("/get_status.cgi", c.reply);
    // Seeded with "old", so failing cases can show that Content stayed unchanged.
    std::string content = "old";
    EXPECT_EQ(TTools_Net::GetUrl(server_.Url("/get_status.cgi"), content, 3000, "", ""), c.ok);
    EXPECT_EQ(content, c.content);
  }
}

TEST_F(GetUrlTest, BasicAuthorizationOnlyWithAUser) {
  server_.Handle("/a", fakes::Text(200, "ok"));
  struct Case {
    const char* user;
    const char* pwd;
    const char* header;  // "" when none may be sent
  };
  // A password alone sends nothing; a user with an empty password still sends a header.
  const Case cases[] = {
      {"", "", ""},
      {"", "secret", ""},
      {"admin", "", "Basic YWRtaW46"},
      {"admin", "123", "Basic YWRtaW46MTIz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.pwd);
    // Counting requests before and after ties each check to the one request this case made.
    const size_t before = server_.Requests().size();
    std::string content;
    ASSERT_TRUE(TTools_Net::GetUrl(server_.Url("/a"), content, 3000, c.user, c.pwd));
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Header("Authorization"), c.header);
    // HasHeader tells an absent header apart from one sent with an empty value.
    EXPECT_EQ(requests.back().HasHeader("Authorization"), *c.header != '\0');
  }
}

TEST_F(GetUrlTest, StallAndRefusalFailWithinTheTimeout) {
  // A stalled reply never completes, so only the 300 ms time-out can end the call; the 10-second
  // bound shows that the call returns instead of hanging.
  fakes::HttpReply stall;
  stall.stall = true;
  server_.Handle("/stall", stall);
  std::string content = "old";
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(TTools_Net::GetUrl(server_.Url("/stall"), content, 300, "", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(content, "old");

  // The URL is taken before Stop, so it still names the port that is now closed, and the
  // connection is refused.
  const std::string refused = server_.Url("/x");
  server_.Stop();
  EXPECT_FALSE(TTools_Net::GetUrl(refused, content, 300, "", ""));
  EXPECT_EQ(content, "old");
}

}  // namespace
