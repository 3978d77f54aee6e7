// udp_socket.h
//
// A UDP socket (IPv4) for the discovery protocols: bound to a port, or to the first free port
// from a start port (without SO_REUSEADDR, so a port another program holds is skipped),
// broadcast flag, send to an address and port, receive with a millisecond time-out.
//
// Sends pass through the loopback guard (net_settings.h). One thread may receive while
// another sends; Close() must not race either.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

// One received datagram and its sender.
struct Datagram {
  std::vector<uint8_t> bytes;
  std::string peer_ip;
  uint16_t peer_port = 0;
};

// What a datagram costs while it waits in a queue: its bytes and its bookkeeping.
inline size_t DeliveryBytes(const Datagram& d) {
  return sizeof(Datagram) + d.bytes.capacity() + 32;
}

// What receivers of bursts ask the system for as the socket's receive buffer; the system caps
// it at its own limit (net.core.rmem_max for an unprivileged program).
inline constexpr int kBurstReceiveBuffer = 16 << 20;

// Room for one UdpSocket::ReceiveBatch: `count` datagrams of up to `capacity` bytes each. Kept by
// the receiving thread and reused.
class ReceiveScratch {
 public:
  ReceiveScratch(size_t count, size_t capacity);

 private:
  friend class UdpSocket;
  size_t count_;
  size_t capacity_;
  std::vector<uint8_t> buffer_;
  std::vector<sockaddr_in> from_;
  std::vector<iovec> iov_;
  std::vector<mmsghdr> msgs_;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;

  // Opens and binds to `port` (0: any) on `address` (dotted; "0.0.0.0" for all).
  bool Bind(uint16_t port, const std::string& address = "0.0.0.0");
  // Tries start_port, start_port + 1, ... for `tries` ports. Returns the bound port, or 0.
  uint16_t BindFirstFree(uint16_t start_port, int tries, const std::string& address = "0.0.0.0");
  // Opens an unbound socket (the system picks a port at the first send).
  bool Open();
  bool SetBroadcast(bool on);
  // Sends one datagram. False on failure (nothing raised).
  bool SendTo(const std::string& ip, uint16_t port, const void* data, size_t size);
  // Waits up to `timeout_ms` (negative: forever) for one datagram. Returns its length (the
  // datagram is cut to `capacity`), 0 on time-out, -1 on error or when closed. The sender is
  // stored when the pointers are not null.
  int ReceiveFrom(void* buffer, size_t capacity, int timeout_ms, std::string* from_ip = nullptr,
                  uint16_t* from_port = nullptr);
  // Waits up to `timeout_ms` (negative: forever) for the socket to become readable: 1 when it
  // is (or was shut down), 0 on time-out, -1 on error.
  int WaitReadable(int timeout_ms);
  // Appends the datagrams that are waiting now, as many as `scratch` holds, each cut to its
  // capacity, without waiting. Returns how many were appended (0: none waiting), -1 on error.
  int ReceiveBatch(ReceiveScratch& scratch, std::vector<Datagram>& out);
  // Asks for a receive buffer of `bytes`; returns what the system granted (0 on failure).
  int SetReceiveBuffer(int bytes);
  uint16_t LocalPort() const;
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace platform::net
