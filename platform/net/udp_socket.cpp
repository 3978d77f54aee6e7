/*
 * Wraps one IPv4 datagram socket descriptor that the UdpSocket owns: it is closed on destruction
 * and before every reopen, and a move hands it over and leaves -1 behind. Bind refuses a port that
 * is already held, and BindFirstFree walks upward from a start port until one binds. Reading works
 * in two ways: ReceiveFrom polls and then reads one datagram without blocking, while ReceiveBatch
 * takes as many datagrams as a ReceiveScratch has slots in one recvmmsg call and copies each into
 * a Datagram. An empty socket or a pending ICMP error counts as nothing received rather than as a
 * failure.
 */
#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/net/net_settings.h"

namespace platform::net {
namespace {

// Returns false when `ip` does not parse as IPv4 text; callers then give up before touching the
// socket.
bool ToAddress(const std::string& ip, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, ip.c_str(), &out->sin_addr) == 1;
}

// Waits up to `timeout_ms` (negative: forever) for `fd` to become readable: 1 with the events
// seen, 0 on time-out, -1 on error.
int PollIn(int fd, int timeout_ms, short& events) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    // poll treats -1 as no limit, so any negative time-out maps to it. After EINTR the call is
    // retried with the full time-out, so a signal can stretch the wait.
    ready = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  events = p.revents;
  return ready == 0 ? 0 : 1;
}

}  // namespace

// Count and capacity are each raised to at least 1. One contiguous buffer holds count times
// capacity bytes, and slot i starts at i times capacity. For example, 16 slots of 65536 bytes take
// 1 MiB.
ReceiveScratch::ReceiveScratch(size_t count, size_t capacity)
    : count_(std::max<size_t>(count, 1)),
      capacity_(std::max<size_t>(capacity, 1)),
      buffer_(count_ * capacity_),
      from_(count_),
      iov_(count_),
      msgs_(count_) {
  for (size_t i = 0; i < count_; ++i) iov_[i] = {buffer_.data() + i * capacity_, capacity_};
}

UdpSocket::~UdpSocket() { Close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The self-check matters: without it, Close would shut the descriptor that is about to be taken
// over.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing first keeps a reopen, including every Bind attempt, from leaking the previous
// descriptor.
bool UdpSocket::Open() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd_ >= 0;
}

bool UdpSocket::Bind(uint16_t port, const std::string& address) {
  sockaddr_in addr{};
  if (!ToAddress(address, port, &addr)) return false;
  if (!Open()) return false;
  // No SO_REUSEADDR: a port that another socket holds must fail here so the caller moves on.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Close may overwrite errno, so errno is saved and restored; BindFirstFree reads it to decide
    // whether to try the next port.
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  return true;
}

uint16_t UdpSocket::BindFirstFree(uint16_t start_port, int tries, const std::string& address) {
  for (int i = 0; i < tries; ++i) {
    // The sum is done in 32 bits so the loop stops instead of wrapping to port 0. Start 65530 with
    // 100 tries only tries 65530 through 65535.
    const uint32_t port = static_cast<uint32_t>(start_port) + static_cast<uint32_t>(i);
    if (port > 65535) break;
    if (Bind(static_cast<uint16_t>(port), address)) return LocalPort();
    // Only a taken port is worth skipping; any other failure repeats on every port.
    if (errno != EADDRINUSE && errno != EACCES) return 0;
  }
  return 0;
}

bool UdpSocket::SetBroadcast(bool on) {
  if (fd_ < 0) return false;
  const int value = on ? 1 : 0;
  return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool UdpSocket::SendTo(const std::string& ip, uint16_t port, const void* data, size_t size) {
  sockaddr_in addr{};
  if (!ToAddress(ip, port, &addr)) return false;
  CheckDestination(ntohl(addr.sin_addr.s_addr), port);
  if (fd_ < 0) return false;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                    sizeof addr);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0 && static_cast<size_t>(sent) == size;
}

int UdpSocket::ReceiveFrom(void* buffer, size_t capacity, int timeout_ms, std::string* from_ip,
                           uint16_t* from_port) {
  if (fd_ < 0) return -1;
  short events = 0;
  const int ready = PollIn(fd_, timeout_ms, events);
  if (ready <= 0) return ready;
  // An error or invalid descriptor with no data is a failure. When POLLIN is also set, the read is
  // still attempted.
  if ((events & (POLLERR | POLLNVAL)) != 0 && (events & POLLIN) == 0) return -1;
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  ssize_t got;
  do {
    // MSG_DONTWAIT keeps the read from blocking if the datagram was taken elsewhere between poll
    // and recvfrom.
    got = ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     &from_len);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // An ICMP "port unreachable" of an earlier send, or a datagram taken by another reader:
    // nothing arrived for us, which the caller sees as a time-out.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return 0;
    return -1;
  }
  if (from_ip != nullptr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    *from_ip = text;
  }
  if (from_port != nullptr) *from_port = ntohs(from.sin_port);
  return static_cast<int>(got);
}

int UdpSocket::WaitReadable(int timeout_ms) {
  if (fd_ < 0) return -1;
  short events = 0;
  const int ready = PollIn(fd_, timeout_ms, events);
  if (ready <= 0) return ready;
  // POLLERR still counts as readable, so the caller's next read collects the pending error.
  return (events & POLLNVAL) != 0 ? -1 : 1;
}

int UdpSocket::ReceiveBatch(ReceiveScratch& scratch, std::vector<Datagram>& out) {
  if (fd_ < 0) return -1;
  // Every header is rebuilt on each call because recvmmsg writes msg_namelen and msg_len back into
  // it.
  for (size_t i = 0; i < scratch.count_; ++i) {
    mmsghdr& m = scratch.msgs_[i];
    m = mmsghdr{};
    m.msg_hdr.msg_name = &scratch.from_[i];
    m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    m.msg_hdr.msg_iov = &scratch.iov_[i];
    m.msg_hdr.msg_iovlen = 1;
  }
  int got;
  for (;;) {
    got = ::recvmmsg(fd_, scratch.msgs_.data(), static_cast<unsigned>(scratch.count_),
                     MSG_DONTWAIT, nullptr);
    if (got >= 0) break;
    if (errno == EINTR) continue;
    // Nothing waiting, or a pending ICMP error of an earlier send (reading it cleared it).
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return 0;
    return -1;
  }
  for (int i = 0; i < got; ++i) {
    const auto n = static_cast<size_t>(i);
    Datagram d;
    // A longer datagram was cut to the capacity (the kernel reports its full length).
    const size_t length = std::min<size_t>(scratch.msgs_[n].msg_len, scratch.capacity_);
    // Slot n of the scratch buffer is the same region its iovec was pointed at in the constructor.
    const uint8_t* begin = scratch.buffer_.data() + n * scratch.capacity_;
    d.bytes.assign(begin, begin + length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &scratch.from_[n].sin_addr, text, sizeof text);
    d.peer_ip = text;
    d.peer_port = ntohs(scratch.from_[n].sin_port);
    out.push_back(std::move(d));
  }
  return got;
}

int UdpSocket::SetReceiveBuffer(int bytes) {
  if (fd_ < 0) return 0;
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t len = sizeof granted;
  if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return 0;
  return granted;
}

uint16_t UdpSocket::LocalPort() const {
  if (fd_ < 0) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void UdpSocket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Resetting to -1 makes a second Close, or the destructor after a move, do nothing.
    fd_ = -1;
  }
}

}  // namespace platform::net
