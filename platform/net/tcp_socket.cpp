/*
 * Wraps one non-blocking IPv4 TCP descriptor. Every wait goes through WaitFor, which polls the
 * descriptor together with the wake signal's descriptor, so Shutdown on another thread ends a
 * blocked Receive, SendAll or Connect. fd_ and shut_ are atomics read without locking; send_mutex_
 * orders SendAll against Close and against Connect taking over an opened descriptor, so a number
 * is not closed while a send uses it. Connect uses a descriptor made by Open when there is one and
 * makes its own otherwise.
 */
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/net_settings.h"

namespace platform::net {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for `events` on `fd` or the wake descriptor. Returns 1 when `fd` is ready, 0 on
// time-out, -1 when woken or on error.
int WaitFor(int fd, short events, int wake_fd, int timeout_ms) {
  // A negative time-out means no deadline; otherwise the deadline is absolute so a retry after
  // EINTR waits only what is left: 200 ms from 1000 gives 1200, and an interrupt at 1150 leaves
  // 50.
  const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - NowMs();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    // With no wake descriptor only `fd` is polled.
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) return 0;
    // A wake wins even when `fd` is also ready, so a shut-down caller stops instead of doing more
    // I/O.
    if (wake_fd >= 0 && fds[1].revents != 0) return -1;
    return 1;
  }
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::Open() {
  // Releases any earlier descriptor, connected or not, rather than overwriting it.
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  wake_.Reset();
  shut_ = false;
  fd_ = fd;
  opened_ = true;
  return true;
}

bool TcpSocket::Connect(const std::string& ip, uint16_t port, int timeout_ms) {
  int fd = -1;
  // Under send_mutex_ the opened descriptor is taken out of fd_, which stays -1 until success, so
  // IsConnected is false and SendAll fails during the connect.
  if (opened_) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    fd = fd_.exchange(-1);
    opened_ = false;
  } else {
    Close();
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // An unparsable address also closes the opened descriptor, so none is left behind.
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  // Runs before any socket is made or any connect is tried, so a guarded address aborts before a
  // packet leaves.
  CheckDestination(ntohl(addr.sin_addr.s_addr), port);

  if (fd < 0) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Cleared so a Shutdown of an earlier connection does not end this one.
  wake_.Reset();
  shut_ = false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return false;
    }
    // Writable only means the attempt ended; SO_ERROR says whether it succeeded.
    if (WaitFor(fd, POLLOUT, wake_.fd(), timeout_ms) != 1) {
      ::close(fd);
      return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      ::close(fd);
      return false;
    }
  }
  // fd_ is set only on success; every failure path closes the descriptor and leaves fd_ at -1.
  fd_ = fd;
  return true;
}

bool TcpSocket::SetNoDelay(bool on) {
  const int fd = fd_.load();
  if (fd < 0) return false;
  const int value = on ? 1 : 0;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool TcpSocket::SetBufferSizes(int send_bytes, int receive_bytes) {
  const int fd = fd_.load();
  if (fd < 0) return false;
  bool ok = true;
  // A size of zero or less leaves that buffer alone; the setsockopt runs before `&& ok`, so both
  // are tried, and false means either failed.
  if (send_bytes > 0) {
    ok = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_bytes, sizeof send_bytes) == 0 && ok;
  }
  if (receive_bytes > 0) {
    ok = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_bytes, sizeof receive_bytes) == 0 && ok;
  }
  return ok;
}

bool TcpSocket::SendAll(const void* data, size_t size, int timeout_ms) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  const int fd = fd_.load();
  // shut_ is read under the lock, so a send starting after Shutdown fails at once.
  if (fd < 0 || shut_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    const ssize_t sent = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The time-out counts from the last progress, so a slow but moving peer is not cut off.
    if (WaitFor(fd, POLLOUT, wake_.fd(), timeout_ms) != 1 || shut_) return false;
  }
  return true;
}

int TcpSocket::Receive(void* buffer, size_t capacity, int timeout_ms) {
  const int fd = fd_.load();
  if (fd < 0 || shut_) return kError;
  if (capacity == 0) return kError;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    // Clamped so the int result stays positive when `capacity` exceeds INT32_MAX.
    if (got > 0) return static_cast<int>(got > INT32_MAX ? INT32_MAX : got);
    // recv returns 0 only on the peer's orderly close.
    if (got == 0) return kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kError;
    const int ready = WaitFor(fd, POLLIN, wake_.fd(), timeout_ms);
    if (ready == 0) return kTimeout;
    // shut_ is checked again after a wake, so a Shutdown during the wait ends in kError.
    if (ready < 0 || shut_) return kError;
  }
}

void TcpSocket::Shutdown() {
  // shut_ is set before the signal, so a woken thread sees it; shutdown(SHUT_RDWR) also ends the
  // connection both ways for the peer.
  shut_ = true;
  wake_.Signal();
  const int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpSocket::Close() {
  Shutdown();
  // A sender inside SendAll holds the descriptor number; wait for it before releasing it.
  std::lock_guard<std::mutex> lock(send_mutex_);
  // The exchange hands the number to one caller only, so two Close calls never close it twice.
  const int fd = fd_.exchange(-1);
  opened_ = false;
  if (fd >= 0) ::close(fd);
}

}  // namespace platform::net
