// UDP sockets against a scripted peer on loopback.
#include "platform/net/udp_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/net_settings.h"
#include "testing/udp_peer.h"

namespace platform::net {
namespace {

// Turns a receive result into text. A length of 0 (time-out) or -1 (error) gives an empty string,
// so a failed receive fails the comparison instead of building a string from a negative size.
std::string Text(const char* data, int size) { return std::string(data, size > 0 ? size : 0); }

TEST(UdpSocket, ExchangesDatagramsAndReportsTheSender) {
  fakes::UdpPeer peer;
  ASSERT_NE(peer.Start(), 0);
  peer.SetResponder(fakes::ReplyWith(
      {{fakes::ToBytes("first"), 0, {}, 0}, {fakes::ToBytes("second"), 20, {}, 0}}));
  UdpSocket socket;
  // A single try from port 0 lets the system pick a port. The final check needs this to be the
  // port actually bound, because the peer must report it as the sender's port.
  const uint16_t local = socket.BindFirstFree(0, 1, "127.0.0.1");
  ASSERT_NE(local, 0);
  ASSERT_TRUE(socket.SendTo("127.0.0.1", peer.port(), "hello", 5));

  char buffer[64];
  std::string ip;
  uint16_t port = 0;
  // Up to 5 seconds for the peer's scripted reply; the sender's address and port are stored
  // because both pointers are given.
  int n = socket.ReceiveFrom(buffer, sizeof buffer, 5000, &ip, &port);
  EXPECT_EQ(Text(buffer, n), "first");
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, peer.port());
  // Without the pointers, only the bytes are returned.
  n = socket.ReceiveFrom(buffer, sizeof buffer, 5000);
  EXPECT_EQ(Text(buffer, n), "second");

  // The peer's record is read only after it has counted one datagram, so the check does not run
  // ahead of it.
  ASSERT_TRUE(peer.WaitForCount(1));
  const auto received = peer.Received();
  EXPECT_EQ(received[0].bytes, fakes::ToBytes("hello"));
  EXPECT_EQ(received[0].from_port, local);
}

TEST(UdpSocket, ReceiveTimesOutCutsLongDatagramsAndFailsWhenClosed) {
  fakes::UdpPeer peer;
  ASSERT_NE(peer.Start(), 0);
  peer.SetResponder(fakes::Junk(1000));
  UdpSocket socket;
  ASSERT_TRUE(socket.Bind(0, "127.0.0.1"));
  char buffer[16];
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, 10), 0);  // nothing sent yet

  ASSERT_TRUE(socket.SendTo("127.0.0.1", peer.port(), "x", 1));
  // The result is the full 16-byte buffer. The next receive times out, so the rest of the long
  // reply is dropped rather than delivered later.
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, 5000), 16);
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, 10), 0);  // the rest is gone

  socket.Close();
  // After Close, receiving reports -1 and sending fails.
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, 10), -1);
  EXPECT_FALSE(socket.SendTo("127.0.0.1", peer.port(), "x", 1));
}

TEST(UdpSocket, BindFirstFreeSkipsAHeldPort) {
  UdpSocket held;
  // Port 0 takes a free port from the system and holds it for the rest of the test.
  ASSERT_TRUE(held.Bind(0, "0.0.0.0"));
  const uint16_t taken = held.LocalPort();
  // The next port may be taken by a test running beside us; it is enough that ours is skipped.
  UdpSocket socket;
  // Fifty tries leave room for nearby ports held by other processes.
  const uint16_t got = socket.BindFirstFree(taken, 50);
  ASSERT_NE(got, 0);
  EXPECT_GT(got, taken);
  EXPECT_EQ(socket.LocalPort(), got);

  UdpSocket none;
  // With one try at a held port, the result is 0 and the socket stays closed.
  EXPECT_EQ(none.BindFirstFree(taken, 1), 0);
  EXPECT_FALSE(none.IsOpen());
}

TEST(UdpSocket, MovedSocketKeepsItsDescriptor) {
  UdpSocket a;
  ASSERT_TRUE(a.Bind(0, "127.0.0.1"));
  const uint16_t port = a.LocalPort();
  UdpSocket b(std::move(a));
  // The source is closed, and the unchanged port shows the same descriptor moved over.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(b.LocalPort(), port);
  UdpSocket c;
  c = std::move(b);
  EXPECT_EQ(c.LocalPort(), port);
}

TEST(UdpSocket, BroadcastGoesToTheConfiguredTarget) {
  fakes::UdpPeer peer;
  ASSERT_NE(peer.Start(), 0);
  UdpSocket socket;
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(socket.SetBroadcast(true));
  // The send relies on this mapping to turn DestinationPort(8600) into the peer's port. It is
  // cleared right after the send so no other test sees it.
  MapPort(8600, peer.port());
  EXPECT_TRUE(socket.SendTo(BroadcastAddress(), DestinationPort(8600), "search", 6));
  ClearPortMap();
  ASSERT_TRUE(peer.WaitForCount(1));
  EXPECT_EQ(peer.Received()[0].bytes, fakes::ToBytes("search"));
}

TEST(UdpSocket, RejectsMalformedAddresses) {
  UdpSocket socket;
  // A failed Bind leaves the object usable, as the Open that follows shows.
  EXPECT_FALSE(socket.Bind(0, "not-an-address"));
  ASSERT_TRUE(socket.Open());
  EXPECT_FALSE(socket.SendTo("127.0.0", 9, "x", 1));
}

TEST(UdpSocketDeathTest, GuardStopsASendOutsideLoopback) {
  // The threadsafe style re-runs the test in a fresh process, so no threads started by other tests
  // are forked along.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process is expected to die with the guard's message when sending to an address off
  // loopback.
  EXPECT_DEATH(
      {
        UdpSocket socket;
        socket.Open();
        socket.SetBroadcast(true);
        socket.SendTo("255.255.255.255", 8600, "x", 1);
      },
      "LOOPBACK GUARD");
}

}  // namespace
}  // namespace platform::net
