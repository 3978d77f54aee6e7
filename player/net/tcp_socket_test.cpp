// The stream connection against the media server on loopback: connect, packet delivery over
// real reads, the closing rules, and connects that cannot succeed.
#include "player/net/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_server.h"

namespace {

using fakes::MediaHeader;
using fakes::MediaPacket;
using fakes::MediaScript;
using fakes::MediaServer;

// Collects packets delivered on the receive thread and lets the test thread wait for a count;
// mutex_ guards packets_ and pairs with cv_.
class PacketLog {
 public:
  // Copies the bytes into a std::string, so the log holds them after the callback returns. The
  // notify wakes any WaitFor caller to recheck its count.
  static void Callback(const uint8_t* packet, int length, void* user) {
    auto* log = static_cast<PacketLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->packets_.emplace_back(reinterpret_cast<const char*>(packet), static_cast<size_t>(length));
    log->cv_.notify_all();
  }
  // Returns false when fewer than `count` packets arrived within timeout_ms. The predicate is
  // rechecked after every wakeup, so spurious or early notifications do no harm.
  bool WaitFor(size_t count, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return packets_.size() >= count; });
  }
  // Returns a copy taken under the lock, so the test can compare it while the receive thread may
  // still append.
  std::vector<std::string> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> packets_;
};

// Waits (bounded) until `done` holds; the receive thread ends on its own time.
template <typename F>
bool Eventually(F done, int timeout_ms = 5000) {
  // Checks every 2 ms; with the default 5000 ms that is roughly 2500 checks before giving up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Short times keep the tests quick: the receive loop rechecks its stop flag every 20 ms, and an
// unanswered connect gives up after 300 ms.
StreamSettings FastSettings() {
  StreamSettings s;
  s.connect_timeout_ms = 300;
  s.send_timeout_ms = 1000;
  s.receive_poll_ms = 20;
  return s;
}

// The server's script starts only after it has read a request; Open checks that it got exactly
// these bytes.
const std::string kRequest = "GET /livestream.cgi HTTP/1.1\r\n\r\n";

// Connects, sends the request and returns once the server has it.
void Open(CTcpSocket& socket, MediaServer& server, PacketLog& log, const char* host) {
  // The callback is set before connect(), because connect() starts the receive thread that may
  // deliver at once.
  socket.SetPacketCallback(&PacketLog::Callback, &log);
  ASSERT_EQ(socket.connect(host, server.port()), 1);
  ASSERT_TRUE(socket.send(kRequest.data(), kRequest.size()));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.requests()[0], kRequest);
}

TEST(CTcpSocket, DeliversScriptedRunsInOrder) {
  const std::string a = MediaPacket(0, std::string(3000, 'k'), 1);
  const std::string b = MediaPacket(1, std::string(20000, 'p'), 2);
  const std::string c = MediaPacket(6, std::string(512, 'u'), 3);
  // An empty payload gives a header-only packet of 32 bytes, which must still be delivered.
  const std::string z = MediaPacket(0x20, "");
  struct Case {
    const char* what;
    MediaScript script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"whole packets, one write each", MediaScript().Write(a).Write(b).Write(c), {a, b, c}},
      {"split over many writes", MediaScript().WriteSplit(a + b, 700, 1), {a, b}},
      {"several per write", MediaScript().Write(a + z + c + b), {a, z, c, b}},
      {"largest payload",
       MediaScript().Write(MediaPacket(3, std::string(131040, 'J'))),
       {MediaPacket(3, std::string(131040, 'J'))}},
  };
  // Each case gets its own server and socket, so no bytes or state carry over between cases.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    MediaServer server;
    server.QueueScript(tc.script);
    auto socket = std::make_unique<CTcpSocket>(FastSettings());
    PacketLog log;
    Open(*socket, server, log, "127.0.0.1");
    ASSERT_TRUE(log.WaitFor(tc.expected.size()));
    EXPECT_EQ(log.packets(), tc.expected);
    EXPECT_EQ(socket->PeerAddress(), "127.0.0.1");
    EXPECT_EQ(socket->PeerPort(), server.port());
    EXPECT_EQ(socket->close(), 1);
    EXPECT_FALSE(socket->IsOpen());
  }
}

TEST(CTcpSocket, BadInputClosesTheConnection) {
  const std::string good = MediaPacket(1, "frame");
  struct Case {
    const char* what;
    std::string bytes;
    size_t delivered;
  };
  // The status line cannot start a packet, so nothing is delivered. A length of 131041 plus the
  // 32-byte header is 131073, one byte more than the buffer.
  const Case cases[] = {
      {"HTTP status line", "HTTP/1.1 200 OK\r\nContent-Type: video/x\r\n\r\n" + good, 0},
      {"bad magic after a packet", good + MediaHeader(1, 4, 0x12345678) + "abcd", 1},
      {"length one above the limit", good + MediaHeader(1, 131041), 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    MediaServer server;
    server.QueueScript(MediaScript().Write(tc.bytes));
    CTcpSocket socket(FastSettings());
    PacketLog log;
    Open(socket, server, log, "127.0.0.1");
    // Both flags are cleared by the receive thread itself after the bad header, with no call from
    // the test.
    ASSERT_TRUE(Eventually([&] { return !socket.IsOpen() && !socket.IsReceiving(); }));
    EXPECT_EQ(log.packets().size(), tc.delivered);
    // send() refuses as soon as open_ is false, although the descriptor is still held until
    // close().
    EXPECT_FALSE(socket.send("x", 1)) << "nothing goes out on a closed connection";
    EXPECT_EQ(socket.close(), 1);
  }
}

// A peer close ends the receive thread only; the connection still counts as open until the
// owner closes it, and the socket can be reconnected.
TEST(CTcpSocket, PeerCloseEndsOnlyTheReceiveThread) {
  MediaServer server;
  // The script's Close ends the connection from the server side after one packet.
  server.QueueScript(MediaScript().Write(MediaPacket(0, "key")).Close());
  CTcpSocket socket(FastSettings());
  PacketLog log;
  Open(socket, server, log, "localhost");
  ASSERT_TRUE(log.WaitFor(1));
  ASSERT_TRUE(Eventually([&] { return !socket.IsReceiving(); }));
  // A peer close clears only receiving_; open_ stays true until the owner acts.
  EXPECT_TRUE(socket.IsOpen());

  server.QueueScript(MediaScript().Write(MediaPacket(1, "again")));
  // The same object connects again; connect() first joins the ended thread and closes the old
  // descriptor.
  ASSERT_EQ(socket.connect("127.0.0.1", server.port()), 1);
  ASSERT_TRUE(socket.send(kRequest.data(), kRequest.size()));
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.packets()[1], MediaPacket(1, "again"));
}

TEST(CTcpSocket, ConnectFailures) {
  CTcpSocket socket(FastSettings());
  // Never connected: no descriptor and no thread, so CloseLocked returns at once.
  EXPECT_EQ(socket.close(), 1) << "close on a closed connection";

  const auto start = std::chrono::steady_clock::now();
  // The name fails at resolution, well before the 300 ms connect time-out could run.
  EXPECT_EQ(socket.connect("camera.invalid", 80), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
      << "an unresolvable name fails at once";

  // A port with nothing listening: refused.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(address);
  // Binding to port 0 lets the kernel pick a free port; getsockname reads it back, and after the
  // close nothing listens there, so a connect is refused at once.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &len), 0);
  const int closed_port = ntohs(address.sin_port);
  ::close(probe);
  EXPECT_EQ(socket.connect("127.0.0.1", closed_port), 0);
  EXPECT_FALSE(socket.IsOpen());
  // Out of range: refused before any lookup.
  EXPECT_EQ(socket.connect("127.0.0.1", 70000), 0);
}

// A listener whose accept queue is full drops further handshakes: the connect waits its
// time-out and fails.
TEST(CTcpSocket, UnansweredConnectGivesUpAfterTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // With backlog 0, the four non-blocking connects fill the accept queue, so the test socket's
  // handshake gets no answer.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    fillers.push_back(f);
  }
  StreamSettings s = FastSettings();
  s.connect_timeout_ms = 200;
  CTcpSocket socket(s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socket.connect("127.0.0.1", ntohs(address.sin_port)), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // At least 150 ms of the 200 ms time-out, leaving room for timer slack; the 3000 ms bound shows
  // the wait does not hang.
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  for (int f : fillers) ::close(f);
  ::close(listener);
}

// close() from the packet callback must neither deadlock nor leave the descriptor behind.
TEST(CTcpSocket, CloseFromThePacketCallback) {
  struct Owner {
    CTcpSocket socket{FastSettings()};
    PacketLog log;
    static void OnPacket(const uint8_t* p, int n, void* user) {
      auto* self = static_cast<Owner*>(user);
      PacketLog::Callback(p, n, &self->log);
      // Runs on the receive thread, so close() takes the path that only asks the thread to end and
      // does not join itself.
      self->socket.close();
    }
  } owner;
  MediaServer server;
  // Both packets arrive in one write; the loop may or may not deliver the second before it stops,
  // so the test waits only for the first.
  server.QueueScript(MediaScript().Write(MediaPacket(0, "a") + MediaPacket(0, "b")));
  owner.socket.SetPacketCallback(&Owner::OnPacket, &owner);
  ASSERT_EQ(owner.socket.connect("127.0.0.1", server.port()), 1);
  ASSERT_TRUE(owner.socket.send(kRequest.data(), kRequest.size()));
  ASSERT_TRUE(owner.log.WaitFor(1));
  ASSERT_TRUE(Eventually([&] { return !owner.socket.IsReceiving(); }));
  EXPECT_FALSE(owner.socket.IsOpen());
  // This owner close joins the ended thread and releases the descriptor left by the callback's
  // close.
  EXPECT_EQ(owner.socket.close(), 1);
}

// A sender blocked on a camera that stops reading is released by its time-out.
TEST(CTcpSocket, SendGivesUpWhenThePeerStopsReading) {
  MediaServer server;
  // The script pauses long before the server reads talk data again.
  server.QueueScript(MediaScript().Pause(5000));
  StreamSettings s = FastSettings();
  s.send_timeout_ms = 200;
  CTcpSocket socket(s);
  PacketLog log;
  Open(socket, server, log, "127.0.0.1");
  // Up to 64 sends of 1 MiB each. With 8192-byte buffers and a server that does not read, a send
  // stalls, and send_timeout_ms 200 bounds each stalled call.
  const std::string big(1 << 20, 't');
  bool sent = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64 && sent; ++i) sent = socket.send(big.data(), big.size());
  EXPECT_FALSE(sent);
  // Well under the server's 5000 ms pause, so the failure came from the send time-out and not from
  // the server resuming.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
