// TCP client connections against the scripted TCP server on loopback.
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/tcp_script_server.h"

namespace platform::net {
namespace {

// A loopback TCP socket bound to a free port, optionally listening with `backlog`.
struct RawListener {
  // The port is left 0, so bind picks a free loopback port, which getsockname reads back. A
  // negative backlog leaves the socket bound but not listening, so connects to it are refused.
  explicit RawListener(int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (backlog >= 0) ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~RawListener() { ::close(fd); }
  int fd;
  uint16_t port;
};

// Reads until `size` bytes arrived or the connection ends.
std::string ReceiveAtLeast(TcpSocket& socket, size_t size) {
  std::string out;
  char buffer[4096];
  while (out.size() < size) {
    // Any result of zero or below (kClosed, kError, kTimeout) ends the read with what arrived so
    // far.
    const int n = socket.Receive(buffer, sizeof buffer, 5000);
    if (n <= 0) break;
    out.append(buffer, n);
  }
  return out;
}

TEST(TcpSocket, SeveralRequestsOnOneConnectionWithSplitReplies) {
  fakes::TcpScriptServer server;
  server.SetResponder([](const fakes::TcpRequest& r) {
    fakes::TcpReply reply;
    if (r.bytes == "split\n") {
      // Three segments with 20 ms gaps may arrive as separate reads; ReceiveAtLeast joins them: 3
      // + 6 + 9 = 18 bytes.
      reply.segments = {"par", "t one|", "part two\n"};
      reply.gap_ms = 20;
    } else if (r.bytes == "bye\n") {
      reply.segments = {"closing\n"};
      reply.close_after = true;
    } else if (r.bytes != "quiet\n") {
      reply.segments = {"re:" + r.bytes};
    }
    return reply;
  });
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_TRUE(socket.SetNoDelay(true));
  EXPECT_TRUE(socket.SetBufferSizes(64 * 1024, 64 * 1024));

  // Two requests in one send, answered in order.
  ASSERT_TRUE(socket.SendAll("one\ntwo\n", 8, 5000));
  // "re:one\n" and "re:two\n" are 7 bytes each, so 14 covers both replies.
  EXPECT_EQ(ReceiveAtLeast(socket, 14), "re:one\nre:two\n");
  ASSERT_TRUE(socket.SendAll("split\n", 6, 5000));
  EXPECT_EQ(ReceiveAtLeast(socket, 18), "part one|part two\n");
  ASSERT_TRUE(socket.SendAll("quiet\n", 6, 5000));
  char buffer[64];
  // "quiet" gets no reply, so a 50 ms receive times out and the connection stays usable.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 50), TcpSocket::kTimeout);
  ASSERT_TRUE(socket.SendAll("bye\n", 4, 5000));
  EXPECT_EQ(ReceiveAtLeast(socket, 8), "closing\n");
  // close_after makes the server close after "closing\n", which Receive reports as kClosed.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 5000), TcpSocket::kClosed);

  const auto requests = server.Requests();
  // Five requests, because the server framed "one\ntwo\n" as two, followed by split, quiet and
  // bye.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].index, 1u);
  EXPECT_EQ(requests[4].connection, 1u);
}

TEST(TcpSocket, RefusedConnectFails) {
  RawListener bound(-1);  // holds the port, never listens
  TcpSocket socket;
  // Nothing listens on the bound port, so the attempt is refused and Connect fails through
  // SO_ERROR or at once.
  EXPECT_FALSE(socket.Connect("127.0.0.1", bound.port, 2000));
  EXPECT_FALSE(socket.IsConnected());
  // After a failed Connect fd_ is -1, so SendAll and Receive fail without waiting.
  EXPECT_FALSE(socket.SendAll("x", 1, 100));
  char c;
  EXPECT_EQ(socket.Receive(&c, 1, 10), TcpSocket::kError);
}

TEST(TcpSocket, ConnectToAFullBacklogTimesOut) {
  RawListener full(0);  // never accepts
  std::vector<TcpSocket> fillers(8);
  // Fill the accept queue: once it is full, further handshakes get no answer.
  bool filled = false;
  for (TcpSocket& f : fillers) {
    // A failure within 200 ms means the listener's full queue left the handshake unanswered.
    if (!f.Connect("127.0.0.1", full.port, 200)) {
      filled = true;
      break;
    }
  }
  ASSERT_TRUE(filled) << "the backlog never filled up";
  TcpSocket socket;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Connect("127.0.0.1", full.port, 200));
  // At least 150 ms shows the failure came from the time-out, not an immediate refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(TcpSocket, BigSendArrivesWholeAndAStalledPeerTimesTheSendOut) {
  fakes::TcpScriptServer server;
  server.SetFramer([](std::string_view) { return size_t{0}; });  // just count bytes
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  const std::string big(8 * 1024 * 1024, 'b');
  ASSERT_TRUE(socket.SendAll(big.data(), big.size(), 5000));
  EXPECT_TRUE(server.WaitForBytes(big.size()));

  server.PauseReading(true);
  // The peer reads no more: the buffers fill and the send gives up without progress.
  const std::string bigger(64 * 1024 * 1024, 'c');  // more than both buffers can hold
  // Once the peer stops reading, the buffers fill and no progress is made for 200 ms, so SendAll
  // gives up though bytes are still unsent.
  EXPECT_FALSE(socket.SendAll(bigger.data(), bigger.size(), 200));
  server.PauseReading(false);
}

TEST(TcpSocket, ShutdownWakesABlockedReceiverAndSender) {
  fakes::TcpScriptServer server;
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  // Small buffers make the 8 MiB send block soon after the peer stops reading.
  ASSERT_TRUE(socket.SetBufferSizes(16 * 1024, 16 * 1024));
  int received = 1;
  bool sent = true;
  std::thread receiver([&] {
    char c;
    // A negative time-out waits forever, so only Shutdown can end this call.
    received = socket.Receive(&c, 1, -1);
  });
  std::thread sender([&] {
    const std::string big(8 * 1024 * 1024, 's');
    sent = socket.SendAll(big.data(), big.size(), -1);
  });
  // Once the peer stops reading, the sender soon blocks on full buffers.
  ASSERT_TRUE(server.WaitForBytes(1));
  server.PauseReading(true);
  socket.Shutdown();
  receiver.join();
  sender.join();
  // WaitFor returns -1 on a wake, which Receive turns into kError rather than kClosed.
  EXPECT_EQ(received, TcpSocket::kError);
  EXPECT_FALSE(sent);
  EXPECT_FALSE(socket.IsConnected());
  socket.Close();
  EXPECT_EQ(socket.fd(), -1);
}

TEST(TcpSocket, CloseWaitsForASenderInProgress) {
  fakes::TcpScriptServer server;
  server.SetFramer([](std::string_view) { return size_t{0}; });
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  std::thread sender([&] {
    const std::string chunk(64 * 1024, 'c');
    // Keeps sending until a SendAll fails, which the Close below brings about through Shutdown.
    while (socket.SendAll(chunk.data(), chunk.size(), 5000)) {
    }
  });
  ASSERT_TRUE(server.WaitForBytes(64 * 1024));
  socket.Close();  // returns only after the sender has left SendAll
  EXPECT_EQ(socket.fd(), -1);
  sender.join();
}

TEST(TcpSocket, ReconnectAfterClose) {
  fakes::TcpScriptServer server;
  // Echo: each request's bytes come back as the reply.
  server.SetResponder([](const fakes::TcpRequest& r) { return fakes::TcpReply{{r.bytes}}; });
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  for (int i = 0; i < 3; ++i) {
    // Each Connect on a connected socket closes the previous connection first, so three rounds
    // make three server connections.
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
    ASSERT_TRUE(socket.SendAll("hi\n", 3, 5000));
    EXPECT_EQ(ReceiveAtLeast(socket, 3), "hi\n");
  }
  EXPECT_EQ(server.ConnectionCount(), 3u);
  // A value inet_pton rejects fails before any socket is made or the guard is consulted.
  EXPECT_FALSE(socket.Connect("not.an.ip", server.port(), 100));
}

// A descriptor made ahead by Open is the one the next Connect uses, refused or not; it is never
// left behind.
TEST(TcpSocket, OpenedDescriptorServesTheNextConnect) {
  fakes::TcpScriptServer server;
  server.SetResponder([](const fakes::TcpRequest& r) { return fakes::TcpReply{{r.bytes}}; });
  ASSERT_NE(server.Start(), 0);
  RawListener refusing(-1);
  TcpSocket socket;
  ASSERT_TRUE(socket.Open());
  // Kept to check, after the refused Connect, that this very number was closed.
  const int opened = socket.fd();
  EXPECT_TRUE(socket.SetNoDelay(true));
  EXPECT_FALSE(socket.Connect("127.0.0.1", refusing.port, 2000));
  EXPECT_EQ(socket.fd(), -1);
  EXPECT_EQ(::fcntl(opened, F_GETFD), -1);  // closed, not leaked

  ASSERT_TRUE(socket.Open());
  const int again = socket.fd();
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  // The connected descriptor is the one Open made, not a new one.
  EXPECT_EQ(socket.fd(), again);
  ASSERT_TRUE(socket.SendAll("hi\n", 3, 5000));
  EXPECT_EQ(ReceiveAtLeast(socket, 3), "hi\n");
  EXPECT_FALSE(socket.Connect("not.an.ip", server.port(), 100));
}

TEST(TcpSocketDeathTest, GuardStopsAConnectOutsideLoopback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TcpSocket socket;
  EXPECT_DEATH(socket.Connect("10.1.2.3", 80, 100), "LOOPBACK GUARD");
}

}  // namespace
}  // namespace platform::net
