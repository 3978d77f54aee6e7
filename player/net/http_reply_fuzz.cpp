// http_reply_fuzz.cpp
//
// Replies to the camera commands and the SD-card listing are the camera's bytes: a camera on
// loopback accepts each command connection, writes the input and closes, and the reply reader
// takes it line by line and then the body its Content-length announces. Checks: the header is
// the reply's start as received, the body what followed it, the result their total length when
// positive, and the header within its buffer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/net_settings.h"
#include "player/net/command_connection.h"

namespace {

// Beyond both buffers, and what loopback's socket buffers take at once.
constexpr size_t kMaxReply = 2 * kHttpReplyBufferSize + 4096;

void Fail(const char* why) {
  std::fprintf(stderr, "http_reply_fuzz: %s\n", why);
  std::abort();
}

int Listener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int big = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);  // the accepted sockets' too
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Fail("no loopback listener");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int port = 0;
  static const int listener = [] {
    platform::net::EnableLoopbackGuard();
    return Listener(port);
  }();
  static const StreamSettings settings = [] {
    StreamSettings s;
    s.http_connect_timeout_ms = 5000;
    s.http_read_wait_ms = 2000;  // the camera closes at once: no wait runs out
    return s;
  }();

  CommandConnection connection;
  if (HttpConnect("127.0.0.1", port, connection, settings) != 1) Fail("no connection");
  connection.socket.SetBufferSizes(1 << 20, 1 << 20);
  int camera;
  do {
    camera = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (camera < 0 && errno == EINTR);
  if (camera < 0) Fail("accept failed");

  // What the socket buffers take without a reader is the reply; the rest is never sent.
  size_t sent = 0;
  const size_t wanted = std::min(size, kMaxReply);
  while (sent < wanted) {
    const ssize_t n = ::send(camera, data + sent, wanted - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(camera);
  const std::string_view reply(reinterpret_cast<const char*>(data), sent);

  std::string header, body;
  const int result = HttpReadReply(connection.socket, header, body, settings);
  if (header.size() > kHttpReplyBufferSize - 1) Fail("header beyond its buffer");
  if (reply.substr(0, header.size()) != header) Fail("header is not the reply's start");
  if (reply.substr(header.size(), body.size()) != body) Fail("body is not what followed");
  if (result > 0 && static_cast<size_t>(result) != header.size() + body.size()) {
    Fail("result is not header and body");
  }
  if (result == -2) Fail("a line timed out on a closed connection");
  return 0;
}
