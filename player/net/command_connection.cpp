#include "player/net/command_connection.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/net/resolver.h"
#include "platform/os/ascii.h"

namespace {

using platform::net::TcpSocket;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr size_t kLineMax = 1023;

// A socket shut down on purpose (the device going away) is no error worth a line.
void ReportReceiveError(const TcpSocket& socket) {
  if (socket.IsConnected()) std::fprintf(stderr, "receive error %s\n", std::strerror(errno));
}

// One header line, byte by byte, so nothing of the body is taken. Returns its length (the
// "\n" included), what came before a silence or the peer's close, -1 on an error, -2 when the
// line is still incomplete after the line time-out.
int ReadLine(TcpSocket& socket, std::string& line, const StreamSettings& settings) {
  line.clear();
  const int64_t started = NowMs();
  while (line.size() < kLineMax) {
    if (NowMs() - started > settings.http_line_timeout_ms) return -2;
    char c = 0;
    const int got = socket.Receive(&c, 1, settings.http_read_wait_ms);
    if (got == TcpSocket::kTimeout || got == TcpSocket::kClosed) break;
    if (got < 0) {
      ReportReceiveError(socket);
      return -1;
    }
    line += c;
    if (c == '\n') break;
  }
  return static_cast<int>(line.size());
}

// Exactly `length` bytes of body into `body` (what came is kept). Returns `length`, the bytes
// so far when the camera fell silent, 0 when it closed or the attempts ran out, -1 on an error.
int ReadBody(TcpSocket& socket, int length, std::string& body, const StreamSettings& settings) {
  body.assign(static_cast<size_t>(length), '\0');
  int got = 0;
  int result = 0;  // the attempts ran out
  for (int attempt = 0; attempt < settings.http_body_attempts; ++attempt) {
    const int n = socket.Receive(body.data() + got, static_cast<size_t>(length - got),
                                 settings.http_read_wait_ms);
    if (n == TcpSocket::kTimeout) {
      result = got;
      break;
    }
    if (n == TcpSocket::kClosed) break;
    if (n < 0) {
      ReportReceiveError(socket);
      result = -1;
      break;
    }
    got += n;
    if (got == length) {
      result = got;
      break;
    }
  }
  body.resize(static_cast<size_t>(got));
  return result;
}

// The Content-length of a header line: true with `length` set when the line carries one (its
// name in any case); `valid` false when its value is unusable.
bool ContentLength(std::string_view line, int& length, bool& valid) {
  static constexpr std::string_view kName = "content-length:";
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + kName.size() <= line.size(); ++i) {
    if (platform::os::EqualsIgnoreCase(line.substr(i, kName.size()), kName)) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return false;
  std::string_view value = line.substr(at + kName.size());
  value = value.substr(0, value.find(':'));
  value = platform::os::TrimBlanks(value);
  valid = !value.empty();
  long long n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    n = n * 10 + (c - '0');
    if (n >= static_cast<long long>(kHttpReplyBufferSize)) {
      valid = false;
      break;
    }
  }
  length = valid ? static_cast<int>(n) : 0;
  return true;
}

}  // namespace

int HttpConnect(const std::string& host, int port, CommandConnection& connection,
                const StreamSettings& settings) {
  connection.socket.Close();
  if (port <= 0 || port > 65535) return 0;
  const std::vector<std::string> addresses = platform::net::ResolveHost(host);
  if (addresses.empty()) return 0;
  connection.address = addresses.front();
  connection.port = port;
  if (!connection.socket.Connect(connection.address, static_cast<uint16_t>(port),
                                 settings.http_connect_timeout_ms)) {
    return 0;
  }
  if (!connection.socket.SetNoDelay(true)) {
    std::fprintf(stderr, "Error in setsockopt(TCP_NODELAY), errno=%d\n", errno);
  }
  // The socket buffers keep the system's sizes: shrinking them on a connected socket stalls
  // a long reply behind zero-window probes.
  return 1;
}

int HttpReadReply(TcpSocket& socket, std::string& header, std::string& body,
                  const StreamSettings& settings) {
  header.clear();
  body.clear();
  int length = 0;
  std::string line;
  for (;;) {
    const int n = ReadLine(socket, line, settings);
    if (n < 0) return n;
    if (n == 0) break;
    if (header.size() + line.size() > kHttpReplyBufferSize - 1) return -1;
    header += line;
    bool valid = true;
    if (ContentLength(line, length, valid) && !valid) return -1;
    if (line == "\r\n") break;
  }
  if (length != 0) {
    const int got = ReadBody(socket, length, body, settings);
    if (got <= 0) return got;
    if (got < length) return -1;
  }
  return static_cast<int>(header.size()) + length;
}
