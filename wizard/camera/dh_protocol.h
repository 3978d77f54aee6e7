// dh_protocol.h
//
// The "DH" discovery and set protocol of one camera series, on UDP port 8600: the four
// datagrams (search probe, search reply, set request, set acknowledgement) byte for byte, the
// search with its receiver threads, and the set operation.
//
// Numbers are little-endian. A text field ends at its first NUL or at its width. Received
// datagrams are read as if received into a cleared buffer of the protocol's size: a short
// datagram's missing bytes read as zero, a long one is cut, nothing is read past the end.
//
// DhSearcher: each Search binds the local search port, broadcasts the probe and starts a
// receiver thread that drains the socket as replies come (a burst must not overflow the
// kernel's buffer while the main thread is busy) and hands every valid reply to the callback on
// the main thread, in arrival order and in batches, without waiting for each. The searcher owns
// its receivers; Stop() (and the destructor) ends and joins them, and records still waiting for
// the main thread are then dropped, so the callback is never called after Stop() returned.
// Search and Stop run on the main thread.
//
// DhSetNetwork blocks the calling thread until the acknowledgement or a quiet wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/net/udp_listener.h"
#include "wizard/camera/dev_info.h"

// Datagram sizes.
inline constexpr size_t kDhProbeSize = 4;
inline constexpr size_t kDhSearchReplySize = 516;  // bytes read of a reply
inline constexpr size_t kDhReceiveBufferSize = 1024;
inline constexpr size_t kDhSetRequestSize = 324;
inline constexpr size_t kDhSetAckSize = 328;
inline constexpr uint32_t kDhSetAccepted = 0x8000;

inline constexpr uint16_t kDhPort = 8600;             // the cameras' port
inline constexpr uint16_t kDhSearchLocalPort = 3565;  // where the wizard's search listens

// Ports and waits of the protocol; tests move the local ports and lengthen the waits.
struct DhOptions {
  uint16_t search_local_port = kDhSearchLocalPort;  // 0: any free port
  uint16_t set_local_port = kDhPort;                // a failed bind falls back to any port
  int wait_ms = 30;                                 // one wait for a datagram
  int empty_waits = 10;  // a receiver ends after this many empty waits in all
};

// "DH" 0x01 0x01.
std::vector<uint8_t> DhProbe();
bool IsDhProbe(const uint8_t* data, size_t size);

// A camera's search reply for `device` (the camera side: the simulator and tests). The MAC
// bytes come from MacTextToBytes of `device.MacNorm`; byte 301 is 1 for DHCP, else 0.
std::vector<uint8_t> DhSearchReply(const TDevInfo& device);
// Fills `record` (reset first) from a search reply. False, `record` untouched, unless bytes 0
// to 3 are "DH" 0x01 0x08.
bool ParseDhSearchReply(const uint8_t* data, size_t size, TDevInfo& record);

// The 324-byte set request: the new settings, the camera's MAC (from `settings.MacNorm`) and
// the login. Texts longer than their field less one are cut.
std::vector<uint8_t> DhSetRequest(const TDevInfo& settings, std::string_view user,
                                  std::string_view password);
bool IsDhSetRequest(const uint8_t* data, size_t size);

// The 328-byte acknowledgement carrying `result` at 324.
std::vector<uint8_t> DhSetAck(uint32_t result);
bool IsDhSetAck(const uint8_t* data, size_t size);
// True when the datagram is an acknowledgement whose result is kDhSetAccepted.
bool DhSetAckAccepted(const uint8_t* data, size_t size);

class DhSearcher {
 public:
  using Callback = std::function<void(const TDevInfo&)>;

  // `hook` must outlive the searcher and should be able to post (Stop then never waits for
  // the main thread; a hook that cannot makes the receiver wait for each batch).
  explicit DhSearcher(platform::net::MainThreadHook& hook, DhOptions options = {});
  ~DhSearcher();
  DhSearcher(const DhSearcher&) = delete;
  DhSearcher& operator=(const DhSearcher&) = delete;

  // Broadcasts the probe to `port` (mapped through platform::net::DestinationPort) and starts a
  // receiver for `callback` (may be empty). False, with nothing sent, when the local search
  // port is taken (an earlier receiver may still hold it) or the socket fails.
  bool Search(uint16_t port, Callback callback);
  // Ends and joins every receiver; deliveries still waiting are dropped.
  void Stop();
  // Receivers still running.
  int Running() const;

  const DhOptions& options() const { return options_; }
  void set_options(const DhOptions& options) { options_ = options; }

 private:
  struct Receiver;
  void Reap();

  platform::net::MainThreadHook& hook_;
  DhOptions options_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
};

// Broadcasts the set request to port 8600 (mapped) from `options.set_local_port`, then reads
// datagrams until one is an acknowledgement ("DH" 0x02 0x08; the wizard's own broadcast, which
// comes back on port 8600, is skipped) or a wait passes quietly. True when the first
// acknowledgement accepts. `refused`, when given, is set when an acknowledgement came and did
// not accept (the camera refused the login or a value), and cleared otherwise.
bool DhSetNetwork(const DhOptions& options, const TDevInfo& settings, std::string_view user,
                  std::string_view password, bool* refused = nullptr);
