// tcp_socket.h
//
// One stream connection to a camera: a TCP connect with a bounded wait, a receive thread that
// reassembles media packets in a fixed 131072-byte buffer and hands each whole packet to the
// owner's callback, in place, on the receive thread.
//
// States: Closed → connect() → Open (receive thread running) → close(). A bad header closes the
// connection from the receive thread; a peer close or a receive error only ends the receive
// thread (the connection still counts as open; the owner notices the silence). The object is
// reused for every reconnection.
//
// Threads: connect() and close() come from owner threads and are serialised; send() may come
// from any thread, under the send lock; the descriptor is released only when no sender and no
// receive thread can still use it. The callback must not block for long.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "player/net/packet_reassembler.h"
#include "player/net/stream_settings.h"

// Carries nothing; kept as the marker type the receive and command paths share.
class CPacket {
 public:
  virtual ~CPacket() = default;
};

class CTcpSocket {
 public:
  using PacketCallback = PacketReassembler::PacketCallback;

  explicit CTcpSocket(const StreamSettings& settings = StreamSettings());
  ~CTcpSocket();
  CTcpSocket(const CTcpSocket&) = delete;
  CTcpSocket& operator=(const CTcpSocket&) = delete;

  // Set before connect(); the callback gets every whole packet (header first, 32 + length).
  void SetPacketCallback(PacketCallback callback, void* user);

  // Connects to `host` (dotted IPv4 or a name) and `port`, closing any open connection
  // first. 1 when connected and the receive thread runs, else 0 (and closed).
  int connect(const char* host, int port);
  // Closes the connection and ends the receive thread; always 1, also when already closed.
  int close();

  // Sends all bytes under the send lock. False when closed, shut down by a bad header, the
  // peer is gone or the send time-out passed.
  bool send(const void* data, size_t size);

  // True from a successful connect() until close() or a bad header.
  bool IsOpen() const { return open_.load(); }
  // True while the receive thread runs (it ends on a peer close).
  bool IsReceiving() const { return receiving_.load(); }
  std::string PeerAddress() const;
  int PeerPort() const;
  // True on the receive thread (inside the packet callback).
  bool OnReceiveThread() const { return receiver_id_.load() == std::this_thread::get_id(); }

 private:
  void CloseLocked() REQUIRES(state_mutex_);
  void ReceiveLoop();

  const StreamSettings settings_;
  // Serialises connect() and close() and guards the peer fields.
  mutable platform::os::Mutex state_mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> open_{false};
  std::atomic<bool> receiving_{false};
  std::string peer_address_ GUARDED_BY(state_mutex_);
  int peer_port_ GUARDED_BY(state_mutex_) = 0;
  platform::os::Mutex send_mutex_;  // the send lock: every sender holds it around its send
  PacketCallback callback_ = nullptr;
  void* user_ = nullptr;
  std::atomic<bool> stop_{false};
  platform::os::StopSignal stop_signal_;
  std::thread thread_;
  std::atomic<std::thread::id> receiver_id_{};
  PacketReassembler reassembler_;  // receive thread only
};
