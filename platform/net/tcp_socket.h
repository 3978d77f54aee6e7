// tcp_socket.h
//
// A TCP client connection (IPv4): non-blocking connect with a bounded wait that checks
// SO_ERROR (a refused connect is a failure), TCP_NODELAY and buffer sizes, a send that loops
// until every byte is out or a time-out passes (MSG_NOSIGNAL), a receive with time-out.
//
// Shutdown() may be called from any thread to wake a thread blocked in Receive or SendAll;
// Close() waits until no other thread is inside SendAll before the descriptor is released, so
// a descriptor number is never reused under a sender.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/os/event.h"

namespace platform::net {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Makes a fresh unconnected descriptor for the next Connect, closing any earlier one, so a
  // caller can tell "no socket to be had" from "no connection". False when none can be made.
  bool Open();
  // Connects to `ip` (dotted) and `port`, waiting at most `timeout_ms`. Uses the descriptor
  // made by Open, else closes any earlier connection and makes one. Passes through the
  // loopback guard.
  bool Connect(const std::string& ip, uint16_t port, int timeout_ms);
  bool SetNoDelay(bool on);
  bool SetBufferSizes(int send_bytes, int receive_bytes);

  // Sends all `size` bytes, or fails when the peer is gone, Shutdown() was called or
  // `timeout_ms` passed without progress.
  bool SendAll(const void* data, size_t size, int timeout_ms);

  enum : int { kClosed = 0, kError = -1, kTimeout = -2 };
  // Waits up to `timeout_ms` (negative: forever) for data. Returns the bytes read (> 0),
  // kClosed when the peer closed, kTimeout, or kError (also after Shutdown()).
  int Receive(void* buffer, size_t capacity, int timeout_ms);

  // Wakes blocked callers and shuts the connection down both ways. Thread-safe.
  void Shutdown();
  // Releases the descriptor (after any SendAll in progress has returned).
  void Close();
  bool IsConnected() const { return fd_.load() >= 0 && !shut_.load(); }
  int fd() const { return fd_.load(); }

 private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> shut_{false};
  bool opened_ = false;  // fd_ came from Open and is not connected yet
  std::mutex send_mutex_;
  platform::os::StopSignal wake_;
};

}  // namespace platform::net
