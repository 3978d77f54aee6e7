/*
 * Implements the stream client with plain POSIX sockets. connect() resolves the host to its first
 * IPv4 address and bounds the TCP handshake with a non-blocking connect plus poll. It then starts
 * ReceiveLoop on its own thread, and only that thread touches the reassembler and the callback.
 * Owner calls to connect() and close() meet in CloseLocked under state_mutex_, which signals stop,
 * shuts the socket down, joins the thread and only then closes the descriptor under send_mutex_.
 * send() holds send_mutex_ and uses per-call non-blocking writes against one deadline, so a
 * stalled peer cannot keep the lock forever.
 */
#include "player/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/mutex.h"

namespace {

// True only when setsockopt returned 0; the option value is always passed as an int.
bool SetIntOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}

// Reads the current status flags and sets or clears only O_NONBLOCK, keeping the rest; false if
// either fcntl call fails.
bool SetNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// Waits until `fd` is writable and the connect finished without error.
bool WaitConnected(int fd, int timeout_ms) {
  // The deadline is fixed once, so a poll cut short by a signal resumes with only the time left:
  // with timeout_ms 300 and an EINTR after 120 ms, the next poll waits about 180 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll error other than EINTR, or a timeout (r == 0), counts as not connected.
    if (r <= 0) return false;
    int error = 0;
    socklen_t len = sizeof(error);
    // Linux reports a refused connect as writable; the error tells them apart.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
}

}  // namespace

CTcpSocket::CTcpSocket(const StreamSettings& settings) : settings_(settings) {}

CTcpSocket::~CTcpSocket() { close(); }

void CTcpSocket::SetPacketCallback(PacketCallback callback, void* user) {
  platform::os::MutexLock lock(state_mutex_);
  callback_ = callback;
  user_ = user;
}

std::string CTcpSocket::PeerAddress() const {
  platform::os::MutexLock lock(state_mutex_);
  return peer_address_;
}

int CTcpSocket::PeerPort() const {
  platform::os::MutexLock lock(state_mutex_);
  return peer_port_;
}

int CTcpSocket::connect(const char* host, int port) {
  // The receive thread cannot replace itself.
  if (OnReceiveThread()) return 0;
  platform::os::MutexLock lock(state_mutex_);
  // Any earlier connection and its thread are torn down before the arguments are checked, so every
  // failed connect() also leaves the object closed.
  CloseLocked();

  // A port such as 70000 is refused here, before any name lookup.
  if (host == nullptr || port < 0 || port > 65535) return 0;
  const std::vector<std::string> addresses = platform::net::ResolveHost(host);
  if (addresses.empty()) return 0;
  in_addr address{};
  // Only the first resolved address is tried, and it must parse as dotted IPv4; the peer fields
  // change only once it does.
  if (::inet_pton(AF_INET, addresses.front().c_str(), &address) != 1) return 0;
  peer_address_ = addresses.front();
  peer_port_ = port;
  platform::net::CheckDestination(ntohl(address.s_addr), static_cast<uint16_t>(port));

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("create socket failed, errno=%ld\n", static_cast<long>(errno));
    return 0;
  }
  // Only an SO_REUSEADDR failure aborts the connect; the three options after it just log their
  // errno and go on.
  if (!SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1)) {
    std::printf("Error in setsockopt(SO_REUSEADDR), errno=%ld\n", static_cast<long>(errno));
    ::close(fd);
    return 0;
  }
  if (!SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1))
    std::printf("Error in setsockopt(TCP_NODELAY), errno=%ld\n", static_cast<long>(errno));
  if (!SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, 8192))
    std::printf("Error in setsockopt(SO_SNDBUF), errno=%ld\n", static_cast<long>(errno));
  if (!SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, 8192))
    std::printf("Error in setsockopt(SO_RCVBUF), errno=%ld\n", static_cast<long>(errno));

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr = address;
  // The connect runs non-blocking so that its wait is bounded by connect_timeout_ms. An immediate
  // success skips the wait, EINPROGRESS hands over to WaitConnected, and any other errno fails.
  bool connected = SetNonBlocking(fd, true);
  if (connected && ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
    connected = errno == EINPROGRESS && WaitConnected(fd, settings_.connect_timeout_ms);
  }
  // Back to blocking mode once connected; send() and recv() still pass MSG_DONTWAIT on each call.
  if (connected) connected = SetNonBlocking(fd, false);
  if (!connected) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return 0;
  }

  // State is reset before the thread starts, so the new thread never sees the previous
  // connection's stop flag, stop signal or half-read packet.
  reassembler_.Reset();
  stop_ = false;
  stop_signal_.Reset();
  fd_ = fd;
  open_ = true;
  receiving_ = true;
  thread_ = std::thread(&CTcpSocket::ReceiveLoop, this);
  return 1;
}

int CTcpSocket::close() {
  if (OnReceiveThread()) {
    // From the packet callback: an owner thread may hold the state lock while it waits for
    // this thread, so only ask the thread to end; the next owner close releases the socket.
    open_ = false;
    stop_ = true;
    stop_signal_.Signal();
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    return 1;
  }
  platform::os::MutexLock lock(state_mutex_);
  CloseLocked();
  return 1;
}

void CTcpSocket::CloseLocked() {
  const int fd = fd_.load();
  // Nothing is done only when there is neither a descriptor nor a thread. After a close from the
  // callback both remain, so the next owner close still joins and releases them.
  if (fd < 0 && !thread_.joinable()) return;
  open_ = false;
  stop_ = true;
  stop_signal_.Signal();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // wakes a sender blocked on a full buffer
  if (thread_.joinable()) thread_.join();
  // Thread ids may be reused once a thread is joined, so the ended receiver's id is cleared;
  // otherwise a later unrelated thread could pass OnReceiveThread().
  receiver_id_ = std::thread::id();
  // The send lock is taken after the join and before ::close, so a sender that already read fd_
  // finishes before the number is released and can be reused by another open.
  platform::os::MutexLock send_lock(send_mutex_);
  if (fd >= 0) ::close(fd);
  fd_ = -1;
}

bool CTcpSocket::send(const void* data, size_t size) {
  platform::os::MutexLock lock(send_mutex_);
  const int fd = fd_.load();
  if (fd < 0 || !open_.load()) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.send_timeout_ms);
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a vanished peer fail with an error instead of raising SIGPIPE.
    // MSG_DONTWAIT makes a full buffer fall through to the timed poll, and partial writes advance
    // p and shrink size.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Reaching here means n == 0 or EAGAIN/EWOULDBLOCK. The wait for POLLOUT uses the single
    // deadline set for the whole call.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd pf{fd, POLLOUT, 0};
    const int r = ::poll(&pf, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    // An error, hang-up or invalid descriptor ends the send. A poll timeout loops back to one more
    // send, and then the deadline check returns false.
    if (r > 0 && (pf.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

void CTcpSocket::ReceiveLoop() {
  // Set before any byte is read, so a callback running on this thread already sees
  // OnReceiveThread() as true.
  receiver_id_ = std::this_thread::get_id();
  const int fd = fd_.load();
  while (!stop_.load()) {
    // The stop signal's descriptor is polled beside the socket, so close() wakes the loop at once
    // rather than after up to receive_poll_ms.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_signal_.fd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, settings_.receive_poll_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop request wins over data that is also ready.
    if (fds[1].revents != 0) break;
    if (r == 0) continue;
    // POLLHUP and POLLERR go on to recv(), which reports them as 0 or as an error.
    if (fds[0].revents & POLLNVAL) break;
    const ssize_t n =
        ::recv(fd, reassembler_.WritePointer(), reassembler_.WritableBytes(), MSG_DONTWAIT);
    if (n == 0) break;  // the peer closed; the owner notices the silence
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;
    }
    // Commit passes every packet the new bytes complete to the callback, on this thread.
    if (!reassembler_.Commit(static_cast<size_t>(n), callback_, user_)) {
      // Not a packet stream (bad magic, or a length the buffer cannot hold): give up on it.
      open_ = false;
      stop_ = true;
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  // Cleared on every way out of the loop, including a peer close, which leaves open_ true.
  receiving_ = false;
}
