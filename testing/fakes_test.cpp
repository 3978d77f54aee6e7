// The loopback fakes themselves: what they record and how they answer.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "platform/net/udp_socket.h"
#include "testing/http_server.h"
#include "testing/loopback_acceptor.h"
#include "testing/media_server.h"
#include "testing/tcp_script_server.h"
#include "testing/udp_peer.h"

namespace fakes {
namespace {

using platform::net::TcpSocket;
using platform::net::UdpSocket;
using namespace std::string_literals;

// Returns an empty string both on timeout and for an empty datagram, since only n > 0 builds text.
std::string ReceiveText(UdpSocket& socket, int timeout_ms = 5000) {
  char buffer[2048];
  const int n = socket.ReceiveFrom(buffer, sizeof buffer, timeout_ms);
  return n > 0 ? std::string(buffer, n) : std::string();
}

// Reads until the peer closes.
std::string ReceiveAll(TcpSocket& socket) {
  std::string out;
  char buffer[4096];
  for (;;) {
    // Each Receive waits up to 5000 ms; a close, an error or a timeout (n <= 0) all return what
    // was gathered so far.
    const int n = socket.Receive(buffer, sizeof buffer, 5000);
    if (n <= 0) return out;
    out.append(buffer, n);
  }
}

// The replies are listed as late, early, middle with second fields 60, 0 and 30. The test expects
// them to arrive ordered by that value, not in list order.
TEST(UdpPeer, RepliesInDueOrderAndRecordsEverySender) {
  UdpPeer peer;
  ASSERT_NE(peer.Start(), 0);
  peer.SetResponder(ReplyWith({{ToBytes("late"), 60, {}, 0},
                               {ToBytes("early"), 0, {}, 0},
                               {ToBytes("middle"), 30, {}, 0}}));
  UdpSocket a;
  ASSERT_TRUE(a.Bind(0, "127.0.0.1"));
  ASSERT_TRUE(a.SendTo("127.0.0.1", peer.port(), "q", 1));
  EXPECT_EQ(ReceiveText(a), "early");
  EXPECT_EQ(ReceiveText(a), "middle");
  EXPECT_EQ(ReceiveText(a), "late");

  // The echo is cut to 3 bytes, so "abcdef" comes back as "abc".
  peer.SetResponder(Truncated(Echo(), 3));
  UdpSocket b;
  ASSERT_TRUE(b.Bind(0, "127.0.0.1"));
  ASSERT_TRUE(b.SendTo("127.0.0.1", peer.port(), "abcdef", 6));
  EXPECT_EQ(ReceiveText(b), "abc");
  ASSERT_TRUE(b.SendTo("127.0.0.1", peer.port(), "", 0));  // an empty datagram counts too
  // Three datagrams are counted: "q" from a, "abcdef" from b and the empty one from b. Received
  // keeps them in arrival order, each with its sender's port.
  ASSERT_TRUE(peer.WaitForCount(3));
  const auto got = peer.Received();
  EXPECT_EQ(got[0].from_port, a.LocalPort());
  EXPECT_EQ(got[1].from_port, b.LocalPort());
  EXPECT_TRUE(got[2].bytes.empty());

  // An announcement of the peer's own, and a reply sent elsewhere than to the sender.
  ASSERT_TRUE(peer.SendTo("127.0.0.1", a.LocalPort(), ToBytes("hello")));
  EXPECT_EQ(ReceiveText(a), "hello");
  // Earlier entries leave host and port empty and reply to the sender; this one names a's port, so
  // a gets the reply although b sent the query.
  peer.SetResponder(ReplyWith({{ToBytes("to a"), 0, "127.0.0.1", a.LocalPort()}}));
  ASSERT_TRUE(b.SendTo("127.0.0.1", peer.port(), "x", 1));
  EXPECT_EQ(ReceiveText(a), "to a");
}

TEST(HttpServer, RecordsRequestsByteForByte) {
  HttpServer server;
  ASSERT_NE(server.Start(), 0);
  server.Handle("/set.cgi", Text(200, "ok"));
  struct Case {
    const char* what;
    std::string wire;
    std::string body;
    bool complete;
  };
  // The cases cover a query with spaced header, a body with an embedded NUL byte, chunked framing,
  // and a Content-Length longer than the bytes sent.
  const Case cases[] = {
      {"plain GET", "GET /set.cgi?a=1&b=%20 HTTP/1.1\r\nHost: x\r\nX-Two:  spaced \r\n\r\n", "",
       true},
      {"body by length", "POST /set.cgi HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\0cd"s, "ab\0cd"s,
       true},
      {"chunked body",
       "POST /set.cgi HTTP/1.1\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde", true},
      {"cut short", "POST /set.cgi HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "abc", false},
  };
  // The server keeps every request across connections, so the index into Requests() grows with
  // each case.
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& wire = c.wire;
    const std::string& body = c.body;
    TcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
    ASSERT_TRUE(socket.SendAll(wire.data(), wire.size(), 5000));
    // Shutting down the write side gives the server end-of-file after "abc" of the declared 10
    // bytes. The request is recorded as incomplete and no reply is sent.
    if (!c.complete) ::shutdown(socket.fd(), SHUT_WR);
    const std::string answer = ReceiveAll(socket);
    ASSERT_TRUE(server.WaitForRequests(index + 1));
    const HttpRecordedRequest r = server.Requests()[index++];
    // The raw bytes must match the wire exactly, including the NUL byte and the chunk size lines;
    // only the body is decoded.
    EXPECT_EQ(r.raw, wire);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.path, "/set.cgi");
    if (c.complete) {
      EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    } else {
      EXPECT_EQ(answer, "");
    }
  }
  const HttpRecordedRequest first = server.Requests()[0];
  EXPECT_EQ(first.query, "a=1&b=%20");
  EXPECT_EQ(first.QueryValue("b"), "%20");
  // Header lookup ignores case, and the value is trimmed: "  spaced " becomes "spaced".
  EXPECT_EQ(first.Header("x-two"), "spaced");
}

TEST(HttpServer, AnswersUnknownPathsWith404AndLiesWhenTold) {
  HttpServer server;
  ASSERT_NE(server.Start(), 0);
  HttpReply lying = Text(200, "abc");
  // The header claims 99 bytes while only "abc" is sent, and the reason text replaces the standard
  // "OK".
  lying.content_length = 99;
  lying.reason = "Fine";
  server.Handle("/lie", lying);
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/nothing", "HTTP/1.1 404 Not Found\r\n"}, {"/lie", "HTTP/1.1 200 Fine\r\n"}}) {
    TcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
    const std::string wire = "GET " + path + " HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(socket.SendAll(wire.data(), wire.size(), 5000));
    const std::string answer = ReceiveAll(socket);
    EXPECT_EQ(answer.substr(0, expected.size()), expected);
    if (path == "/lie") {
      EXPECT_NE(answer.find("Content-Length: 99\r\n"), std::string::npos);
      // The body follows the blank line directly, so the last 7 bytes are "\r\n\r\nabc".
      EXPECT_EQ(answer.substr(answer.size() - 7), "\r\n\r\nabc");
    }
  }
}

// A server can sit on any loopback address, and on no other.
TEST(HttpServer, ListensOnTheLoopbackAddressItIsGiven) {
  HttpServer elsewhere;
  elsewhere.SetAddress("192.168.1.10");
  EXPECT_EQ(elsewhere.Start(), 0);
  HttpServer server;
  server.SetAddress("127.0.3.7");
  const uint16_t port = server.Start();
  ASSERT_NE(port, 0);
  EXPECT_EQ(server.Url("/x"), "http://127.0.3.7:" + std::to_string(port) + "/x");
  TcpSocket there;
  ASSERT_TRUE(there.Connect("127.0.3.7", port, 5000));
  TcpSocket not_there;
  EXPECT_FALSE(not_there.Connect("127.0.0.1", port, 1000));
}

TEST(HttpServer, StopReleasesStalledConnections) {
  HttpServer server;
  ASSERT_NE(server.Start(), 0);
  HttpReply stall;
  stall.stall = true;
  // The catch-all handler serves every path; a stall keeps Serve waiting until Stop.
  server.HandleOther([stall](const HttpRecordedRequest&) { return stall; });
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  ASSERT_TRUE(socket.SendAll("GET / HTTP/1.1\r\n\r\n", 18, 5000));
  ASSERT_TRUE(server.WaitForRequests(1));
  server.Stop();  // returns although the stall never ends by itself
  // The status line is never written, so the client sees the connection close with no bytes.
  EXPECT_EQ(ReceiveAll(socket), "");
}

TEST(ParseMultipart, SplitsPartsAndRejectsNonMultipart) {
  // The second part's data is "\r\n--X", which looks like the start of a boundary but is followed
  // by the real "\r\n--XyZ--".
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\n1\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n\r\n--X\r\n--XyZ--\r\n";
  const auto parts = ParseMultipart("multipart/form-data; boundary=XyZ", body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "mode");
  EXPECT_EQ(parts[0].data, "1");
  EXPECT_EQ(parts[1].name, "file");
  EXPECT_EQ(parts[1].file_name, "a.bin");
  EXPECT_EQ(parts[1].content_type, "application/octet-stream");
  EXPECT_EQ(parts[1].data, "\r\n--X");  // a near-boundary inside the data stays data
  EXPECT_TRUE(ParseMultipart("text/plain", body).empty());
  // A part without the blank line that ends its headers yields no parts at all.
  EXPECT_TRUE(ParseMultipart("multipart/form-data; boundary=XyZ", "--XyZ\r\nbroken").empty());
}

TEST(TcpScriptServer, FramesRequestsAcrossSegmentsAndGreets) {
  TcpScriptServer server;
  server.SetGreeting("HELLO\n");
  // Requests are cut every 4 bytes regardless of how the bytes arrive.
  server.SetFramer(FrameBySize(4));
  server.SetResponder([](const TcpRequest& r) { return TcpReply{{"<" + r.bytes + ">"}}; });
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  ASSERT_TRUE(socket.SendAll("ab", 2, 5000));
  // Waiting until "ab" has been read makes the server see the two sends separately, so the first
  // request spans two reads.
  ASSERT_TRUE(server.WaitForBytes(2));
  ASSERT_TRUE(socket.SendAll("cdefgh", 6, 5000));  // completes one request, holds a second
  ASSERT_TRUE(server.WaitForRequests(2));
  socket.Shutdown();
  // The client's shutdown must register as exactly one closed connection before requests are
  // checked.
  ASSERT_TRUE(server.WaitForClosedConnections(1));
  const auto requests = server.Requests();
  EXPECT_EQ(requests[0].bytes, "abcd");
  EXPECT_EQ(requests[1].bytes, "efgh");
  EXPECT_EQ(requests[1].index, 1u);
}

TEST(TcpScriptServer, ReplyAndCloseEndsTheConnection) {
  TcpScriptServer server;
  // The request ends at the blank line. The reply goes out in two segments, and close_after ends
  // the connection, so ReceiveAll returns.
  server.SetFramer(FrameByDelimiter("\r\n\r\n"));
  server.SetResponder([](const TcpRequest&) {
    TcpReply reply;
    reply.segments = {"CTP/1.0 200\r\n", "\r\n"};
    reply.close_after = true;
    return reply;
  });
  ASSERT_NE(server.Start(), 0);
  TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.port(), 5000));
  ASSERT_TRUE(socket.SendAll("GET x\r\n\r\n", 9, 5000));
  EXPECT_EQ(ReceiveAll(socket), "CTP/1.0 200\r\n\r\n");
  EXPECT_TRUE(server.WaitForClosedConnections(1));
}

// The shared accept half: Stop wakes a connection blocked reading, joins it, and the
// descriptor is closed (the client sees the end) before the owner hears of it.
TEST(LoopbackAcceptor, StopWakesBlockedConnectionsAndNumbersThemAcrossRestarts) {
  LoopbackAcceptor acceptor;
  std::mutex mutex;
  std::vector<size_t> served;
  std::vector<size_t> closed;
  // Runs once per accepted connection and blocks in recv until the client or Stop ends it.
  auto serve = [&](int fd, size_t connection) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      served.push_back(connection);
    }
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {  // blocks until the client or Stop ends it
    }
  };
  auto on_closed = [&](size_t connection) {
    std::lock_guard<std::mutex> lock(mutex);
    closed.push_back(connection);
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const uint16_t port = acceptor.Start(0, 8, serve, on_closed);
    ASSERT_NE(port, 0);
    TcpSocket a, b;
    ASSERT_TRUE(a.Connect("127.0.0.1", port, 5000));
    ASSERT_TRUE(b.Connect("127.0.0.1", port, 5000));
    // Accepted() counts across restarts: 2 after the first run and 4 after the second. The loop
    // polls for up to 500 × 2 ms.
    for (int i = 0; i < 500 && acceptor.Accepted() < size_t(2 * (run + 1)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    acceptor.Stop();  // returns although neither client ever closes
    char c;
    EXPECT_EQ(a.Receive(&c, 1, 5000), TcpSocket::kClosed);
    EXPECT_EQ(b.Receive(&c, 1, 5000), TcpSocket::kClosed);
    EXPECT_EQ(acceptor.port(), 0);
    EXPECT_FALSE(a.Connect("127.0.0.1", port, 1000));
  }
  std::lock_guard<std::mutex> lock(mutex);
  std::sort(served.begin(), served.end());
  std::sort(closed.begin(), closed.end());
  // Connection numbers continue across Stop and Start: 1 and 2, then 3 and 4. They are sorted
  // because the threads may finish in any order.
  EXPECT_EQ(served, (std::vector<size_t>{1, 2, 3, 4}));
  // on_closed must be reported for every connection that was served.
  EXPECT_EQ(closed, served);
}

// A media connection whose client has gone is closed on the server side too, and pushes to it
// fail instead of writing to a descriptor that may belong to somebody else by then.
TEST(MediaServer, ClosesAConnectionItsClientLeftAndRefusesPushesToIt) {
  MediaServer server;
  // The port is checked without calling Start, so the server is listening once constructed.
  ASSERT_NE(server.port(), 0);
  server.SetDefaultScript(MediaScript().Write("hello"));
  {
    TcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), 5000));
    const std::string request = "GET /livestream.cgi HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(client.SendAll(request.data(), request.size(), 5000));
    char buffer[5];
    // The default script writes "hello", exactly 5 bytes.
    ASSERT_EQ(client.Receive(buffer, sizeof buffer, 5000), 5);
    EXPECT_TRUE(server.Push("more"));
  }
  bool refused = false;
  // After the client is destroyed, Push is retried every 2 ms for up to 500 tries until it fails.
  for (int i = 0; i < 500 && !refused; ++i) {
    refused = !server.Push("late");
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(refused);
  // Only the one connection and its one request were ever recorded.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace fakes
