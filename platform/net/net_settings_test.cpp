// Settings of the network layer and the loopback guard of the test harness.
#include "platform/net/net_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/resolver.h"

namespace platform::net {
namespace {

TEST(NetSettings, HarnessPointsBroadcastsAtLoopback) {
  EXPECT_EQ(BroadcastAddress(), "127.0.0.1");
  EXPECT_TRUE(LoopbackGuardEnabled());
}

TEST(NetSettings, PortMapMovesOnlyMappedPorts) {
  MapPort(8600, 40123);
  EXPECT_EQ(DestinationPort(8600), 40123);
  EXPECT_EQ(DestinationPort(10000), 10000);
  ClearPortMap();
  EXPECT_EQ(DestinationPort(8600), 8600);
}

// The broadcast variable takes a dotted IPv4 address; any other value is told in one line on
// standard error, naming the variable, the value and the target used instead, which stays.
TEST(NetSettings, BroadcastVariableThatIsNoAddressIsTold) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* target;
    const char* told;
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.2", ""},
      {"localhost", "127.0.0.1",
       "ZV_TEST_BROADCAST=\"localhost\" is ignored: not an IPv4 address (a.b.c.d); using "
       "127.0.0.1\n"},
      {"localhost", "127.0.0.1", ""},  // told once
      {"127.0.0.300", "127.0.0.1",
       "ZV_TEST_BROADCAST=\"127.0.0.300\" is ignored: not an IPv4 address (a.b.c.d); using "
       "127.0.0.1\n"},
      {"127.0.0.1:9999", "127.0.0.1",
       "ZV_TEST_BROADCAST=\"127.0.0.1:9999\" is ignored: not an IPv4 address (a.b.c.d); using "
       "127.0.0.1\n"},
      {"\x1b[2J\n", "127.0.0.1",
       "ZV_TEST_BROADCAST=\"\\x1B[2J\\x0A\" is ignored: not an IPv4 address (a.b.c.d); using "
       "127.0.0.1\n"},
      {"", "127.0.0.1", ""},
      {nullptr, "127.0.0.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    SetBroadcastAddress("127.0.0.1");
    if (c.value) {
      setenv("ZV_TEST_BROADCAST", c.value, 1);
    } else {
      unsetenv("ZV_TEST_BROADCAST");
    }
    testing::internal::CaptureStderr();
    LoadBroadcastFromEnvironment("ZV_TEST_BROADCAST");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    EXPECT_EQ(BroadcastAddress(), c.target);
  }
  unsetenv("ZV_TEST_BROADCAST");
  SetBroadcastAddress("127.0.0.1");
}

TEST(NetSettingsDeathTest, GuardAbortsOnBroadcastAndPrivateAddresses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CheckDestination("255.255.255.255", 8600), "LOOPBACK GUARD");
  EXPECT_DEATH(CheckDestination("192.168.1.10", 80), "LOOPBACK GUARD");
  EXPECT_DEATH(CheckDestination("camera.example", 80), "LOOPBACK GUARD");
  CheckDestination("127.0.0.1", 80);
  CheckDestination("127.8.9.10", 80);
  CheckDestination("localhost", 80);
}

TEST(Resolver, HarnessResolvesOnlyLocalhostAndDottedAddresses) {
  EXPECT_EQ(ResolveHost("localhost"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(ResolveHost("10.1.2.3"), std::vector<std::string>{"10.1.2.3"});
  EXPECT_TRUE(ResolveHost("www.example.com").empty());
  EXPECT_FALSE(IsDottedIpv4("300.1.1.1"));
  EXPECT_FALSE(IsDottedIpv4("1.2.3"));
  EXPECT_TRUE(IsDottedIpv4("0.0.0.0"));
}

}  // namespace
}  // namespace platform::net

TEST(TestHarness, CTestPassesTheWholeEnvironment) {
  // Every variable the build registers for the tests arrives, not only the first.
  EXPECT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
  EXPECT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
  EXPECT_NE(std::getenv("ZV_SOURCE_DIR"), nullptr);
}
