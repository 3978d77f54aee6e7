// udp_socket.h
//
// A UDP socket (IPv4) for the discovery protocols: bound to a port, or to the first free port
// from a start port (without SO_REUSEADDR, so a port another program holds is skipped),
// broadcast flag, send to an address and port, receive with a millisecond time-out.
//
// Sends pass through the loopback guard (net_settings.h). One thread may receive while
// another sends; Close() must not race either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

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
  uint16_t LocalPort() const;
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace platform::net
