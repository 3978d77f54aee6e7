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
