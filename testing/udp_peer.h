// udp_peer.h
//
// A scriptable UDP peer on 127.0.0.1 for tests: it records every datagram it receives with its
// sender, and answers each one as its responder says (nothing, an echo, one or several replies,
// each after a delay, truncated or junk). The discovery side of the camera simulator is a
// responder that parses a search datagram and returns the camera's announcements.
//
// Start binds and runs one thread that receives and sends the scheduled replies; Stop (and the
// destructor) joins it. The responder runs on that thread. Everything else is thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp_socket.h"
#include "platform/os/mutex.h"

namespace fakes {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view text);

struct ReceivedDatagram {
  Bytes bytes;
  std::string from_ip;
  uint16_t from_port = 0;
};

struct UdpReply {
  Bytes bytes;
  int delay_ms = 0;      // after the datagram it answers
  std::string to_ip;     // empty: the sender
  uint16_t to_port = 0;  // 0: the sender's port
};

using UdpResponder = std::function<std::vector<UdpReply>(const ReceivedDatagram&)>;

// Ready-made responders.
UdpResponder Silent();
UdpResponder Echo(int delay_ms = 0);
UdpResponder ReplyWith(std::vector<UdpReply> replies);
// The first `keep` bytes of what `inner` answers.
UdpResponder Truncated(UdpResponder inner, size_t keep);
// `size` bytes of deterministic noise per datagram.
UdpResponder Junk(size_t size, uint32_t seed = 1);

class UdpPeer {
 public:
  UdpPeer() = default;
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // Binds `address`:`port` (0: any free one) and starts. Returns the port, or 0. Tests keep
  // the loopback address; "0.0.0.0" is for a network namespace of one's own.
  uint16_t Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
  void Stop();
  uint16_t port() const { return port_; }

  // Replaces the responder (Silent() until set).
  void SetResponder(UdpResponder responder);
  // Sends a datagram of the peer's own (an unsolicited announcement).
  bool SendTo(const std::string& ip, uint16_t port, const Bytes& bytes);

  std::vector<ReceivedDatagram> Received() const;
  // Waits until at least `count` datagrams arrived. False after `timeout_ms`.
  bool WaitForCount(size_t count, int timeout_ms = 5000) const;
  void ClearReceived();

 private:
  struct Pending {
    int64_t due_ms;
    UdpReply reply;
  };
  void Run();

  platform::net::UdpSocket socket_;
  uint16_t port_ = 0;
  int wake_fd_ = -1;
  std::thread thread_;
  mutable platform::os::Mutex mutex_;
  mutable platform::os::CondVar changed_;
  UdpResponder responder_ GUARDED_BY(mutex_);
  std::vector<ReceivedDatagram> received_ GUARDED_BY(mutex_);
  std::vector<Pending> pending_ GUARDED_BY(mutex_);  // replies waiting for their time, in due order
};

}  // namespace fakes
