// media_server.h
//
// The media side of the camera simulator: a TCP server on 127.0.0.1 (port chosen by the
// system) that speaks the camera's stream protocol. Each accepted connection reads one request
// (up to the blank line that ends its header lines) and records it, then plays the script
// queued for it: writes of prepared bytes (whole packets, packets split over several writes,
// several packets in one write, bad headers), pauses (silence) and a close. After its script a
// connection stays open, reading the talk packets the player sends up, until the player closes
// it or the server goes away. Tests may also push bytes to the newest connection at any time.
//
// Thread-safe: one accept thread and one thread per connection; every method may be called
// from the test's thread while they run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"
#include "testing/loopback_acceptor.h"

namespace fakes {

// A whole media packet: the 32-byte header (magic, `type`, `sequence`, the payload length) and
// `payload`.
std::string MediaPacket(uint8_t type, std::string_view payload, uint32_t sequence = 0);
// A header alone, with any length field and magic, for the limit and bad-input cases.
std::string MediaHeader(uint8_t type, uint32_t length, uint32_t magic = 0xA815AA55);

// What one connection does after it has read its request.
class MediaScript {
 public:
  struct Step {
    enum Kind { kWrite, kPause, kClose } kind;
    std::string bytes;  // kWrite
    int pause_ms = 0;   // kPause
  };
  // One write of `bytes`.
  MediaScript& Write(std::string bytes);
  // `bytes` in writes of `chunk` bytes, `pause_ms` apart, so the reader sees them apart.
  MediaScript& WriteSplit(const std::string& bytes, size_t chunk, int pause_ms = 5);
  MediaScript& Pause(int ms);
  MediaScript& Close();
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

class MediaServer {
 public:
  MediaServer();
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  uint16_t port() const { return port_; }

  // The script of the next connection accepted; connections without a queued script run
  // `SetDefaultScript`'s (empty unless set: silence).
  void QueueScript(MediaScript script);
  void SetDefaultScript(MediaScript script);

  // The requests read so far, one per connection, in order of arrival.
  std::vector<std::string> requests() const;
  // Waits until `count` requests arrived; false after `timeout_ms`.
  bool WaitForRequests(size_t count, int timeout_ms = 5000) const;
  int connections() const;

  // Writes `bytes` to the newest connection (after its request); false when there is none
  // or the write failed.
  bool Push(const std::string& bytes);
  // Closes the newest connection from the server side.
  void CloseNewest();

  // Whole talk packets read back from the player (header and payload), in order.
  std::vector<std::string> talk_packets() const;
  bool WaitForTalkPackets(size_t count, int timeout_ms = 5000) const;
  // Bytes read after a request that did not form a packet with the right magic.
  size_t stray_bytes() const;

 private:
  struct Connection;
  void Serve(int fd, size_t number);
  void Play(Connection* c);  // the request, the script, then talk packets
  bool PauseFor(int ms);     // false when the server is stopping

  uint16_t port_ = 0;

  mutable platform::os::Mutex mutex_;
  mutable platform::os::CondVar changed_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<MediaScript> queued_ GUARDED_BY(mutex_);
  MediaScript default_script_ GUARDED_BY(mutex_);
  std::vector<std::string> requests_ GUARDED_BY(mutex_);
  std::vector<std::string> talk_packets_ GUARDED_BY(mutex_);
  size_t stray_bytes_ GUARDED_BY(mutex_) = 0;
  // In the order they were accepted.
  std::vector<std::shared_ptr<Connection>> connections_ GUARDED_BY(mutex_);
  LoopbackAcceptor acceptor_;
};

}  // namespace fakes
