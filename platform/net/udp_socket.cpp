#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/net_settings.h"

namespace platform::net {
namespace {

bool ToAddress(const std::string& ip, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, ip.c_str(), &out->sin_addr) == 1;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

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
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  return true;
}

uint16_t UdpSocket::BindFirstFree(uint16_t start_port, int tries, const std::string& address) {
  for (int i = 0; i < tries; ++i) {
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
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  if ((p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) return -1;
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  ssize_t got;
  do {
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
    fd_ = -1;
  }
}

}  // namespace platform::net
