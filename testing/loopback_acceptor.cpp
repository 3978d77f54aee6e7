/*
 * Implements the shared listening half: Start checks the address, binds and listens, then runs
 * AcceptLoop on a thread of its own. AcceptLoop gives each accepted descriptor a thread that calls
 * the owner's serve function, then Finish, then the closed callback. The mutex guards the stopping
 * flag, the accepted count, the open descriptors and the threads, which Stop uses to shut every
 * live connection down before joining. SendAllBytes and ShutdownAndDrain are helpers that serve
 * functions use on their descriptors.
 */
#include "testing/loopback_acceptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/mutex.h"

namespace fakes {

LoopbackAcceptor::~LoopbackAcceptor() { Stop(); }

uint16_t LoopbackAcceptor::Start(uint16_t port, int backlog, ServeFn serve, ClosedFn closed) {
  // A second Start reuses the same members, so the earlier run's threads must be joined first;
  // Stop returns at once when no accept thread runs.
  Stop();
  {
    platform::os::MutexLock lock(mutex_);
    stopping_ = false;
  }
  in_addr bind_address{};
  if (::inet_pton(AF_INET, address_.c_str(), &bind_address) != 1 ||
      ((ntohl(bind_address.s_addr) >> 24) != 127 && bind_address.s_addr != INADDR_ANY)) {
    return 0;
  }
  serve_ = std::move(serve);
  closed_ = std::move(closed);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return 0;
  // A fake that stops and listens again on its port (a restarting camera) must not be kept
  // off it by connections of the last run still in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr = bind_address;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, backlog) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return 0;
  }
  // getsockname wrote the bound address back into addr, so with port 0 this is the port the kernel
  // picked.
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread(&LoopbackAcceptor::AcceptLoop, this);
  return port_;
}

void LoopbackAcceptor::Stop() {
  if (!accept_thread_.joinable()) return;
  {
    platform::os::MutexLock lock(mutex_);
    // Set under the lock AcceptLoop takes, so a connection accepted after this is closed at once
    // rather than getting a thread that the join below would miss.
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  // Joined before listen_fd_ is closed, so accept4 never runs on a closed or reused descriptor
  // number.
  accept_thread_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::vector<std::thread> threads;
  {
    platform::os::MutexLock lock(mutex_);
    // Swapped out under the lock and joined without it, because each connection thread takes the
    // lock in Finish and would deadlock against a join that held it.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  port_ = 0;
}

size_t LoopbackAcceptor::Accepted() const {
  platform::os::MutexLock lock(mutex_);
  return accepted_;
}

void LoopbackAcceptor::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    platform::os::MutexLock lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Counts from 1 and is never reset by Stop, so numbers stay unique across runs.
    const size_t connection = ++accepted_;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd, connection] {
      serve_(fd, connection);
      Finish(fd);
      if (closed_) closed_(connection);
    });
  }
}

void LoopbackAcceptor::Finish(int fd) {
  // Under the lock, so Stop never shuts down a descriptor number that was reused meanwhile.
  platform::os::MutexLock lock(mutex_);
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
}

bool SendAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // EINTR retries; any other error or a zero-byte send means the peer is gone. A short write
    // only drops what went out and loops.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void ShutdownAndDrain(int fd, int idle_ms) {
  ::shutdown(fd, SHUT_WR);
  char drain[4096];
  pollfd p{fd, POLLIN, 0};
  // Ends when poll sees idle_ms of quiet or fails, or when recv returns 0 (peer closed) or an
  // error.
  while (::poll(&p, 1, idle_ms) > 0 && ::recv(fd, drain, sizeof drain, 0) > 0) {
  }
}

}  // namespace fakes
