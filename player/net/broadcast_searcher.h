// broadcast_searcher.h
//
// The player's search for "DH" cameras. A `BroadcastSearcher` owns a UDP socket on a port the
// system picks and a receive thread that waits, without a time limit, for answers: each search
// reply goes to the search callback as a `SearchReply` (the datagram from its offset 4 on), a
// set acknowledgement only signals `Acknowledged()`. A search sends one probe; it is never
// repeated by the searcher itself.
//
// States: Closed → Open() → Listening → Close() → Closed. Only Close() ends the receive thread;
// empty datagrams, interrupted waits and receive errors do not.
//
// The destination is read when the searcher is made: ZELVIO_BROADCAST ("a.b.c.d" or
// "a.b.c.d:port") when it is set and valid, else the broadcast address and the "DH" port 8600
// of platform/net's settings; a value that is neither is told once on standard error.
//
// Below it, `broadcast_search` keeps the process's one searcher with a reference count: each
// Initialization takes a reference, each UnInitialization gives one back, and the last closes
// it. The plain exports and the control use these.
//
// Thread-safe. The callback runs on the receive thread, under the callback lock: forgetting
// the pair waits for a running callback, except on the receive thread itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/udp_socket.h"
#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "player/api/zelvio.h"

class BroadcastSearcher {
 public:
  static constexpr uint16_t kDhPort = 8600;
  // The largest datagram received; a zero byte always follows it in the buffer.
  static constexpr size_t kReceiveBufferSize = 1400;

  BroadcastSearcher();
  ~BroadcastSearcher();
  BroadcastSearcher(const BroadcastSearcher&) = delete;
  BroadcastSearcher& operator=(const BroadcastSearcher&) = delete;

  // Opens the socket and starts the receive thread; true when listening (already or now).
  bool Open();
  bool IsListening() const;
  // Makes (callback, user) the searcher's pair and sends one probe; nothing is sent while
  // not listening.
  void Search(SearchCallback callback, void* user);
  // Forgets the pair; returns after a running callback has returned (at once on the receive
  // thread).
  void ForgetCallback();
  // Asks the receive thread to end, without waiting.
  void RequestStop();
  // Ends and joins the receive thread (only asks when called on it) and closes the socket.
  void Close();
  bool OnReceiveThread() const { return receiver_id_.load() == std::this_thread::get_id(); }

  uint16_t LocalPort() const;
  const std::string& DestinationAddress() const { return destination_ip_; }
  uint16_t DestinationPort() const { return destination_port_; }
  // Signalled (auto-reset) by each set acknowledgement that carries the success value.
  platform::os::Event& Acknowledged() { return acknowledged_; }

 private:
  void ReceiveLoop();
  void Deliver(const uint8_t* datagram, int length);

  platform::os::Event acknowledged_;
  std::string destination_ip_;
  uint16_t destination_port_ = kDhPort;

  mutable platform::os::Mutex socket_mutex_;  // the socket against sends and closing
  platform::net::UdpSocket socket_ GUARDED_BY(socket_mutex_);
  platform::os::StopSignal stop_;
  std::thread thread_;
  std::atomic<std::thread::id> receiver_id_{};

  std::recursive_mutex callback_mutex_;  // the pair changes and is called as one
  SearchCallback callback_ = nullptr;
  void* user_ = nullptr;
};

namespace broadcast_search {

// Takes a reference on the process's searcher (making it when there is none) and opens it
// when it has no socket: 1 when listening, else 0.
int Initialization();
// The searcher's Search: 1, or 0 when there is no searcher.
int Search(SearchCallback callback, void* user);
// Gives back one reference: the last closes the searcher; an earlier one forgets the pair.
// Always 1.
int UnInitialization();
// The process's searcher, or null (for tests).
std::shared_ptr<BroadcastSearcher> Current();

}  // namespace broadcast_search
