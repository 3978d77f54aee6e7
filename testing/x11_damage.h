// x11_damage.h
//
// Counts the pictures an X server really puts on windows, as a viewer (a compositor) learns of
// them: from the server's damage events, over a connection of the counter's own. A present
// that the server drew nothing for (the window unmapped, or covered) counts nothing; a picture
// sent in several requests counts once, when the damage reported since the last one adds up to
// the window's whole area. Each count is stamped with the time its last damage event arrived.
//
// Threads: a thread of the counter's own reads the events; the calls are thread-safe.
// Tests and benchmarks only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"

namespace fakes {

class DamageCounter {
 public:
  using Clock = std::chrono::steady_clock;

  DamageCounter();
  ~DamageCounter();
  DamageCounter(const DamageCounter&) = delete;
  DamageCounter& operator=(const DamageCounter&) = delete;

  // Connects to the display DISPLAY names and starts reading; false (with `error`) without a
  // display or its damage extension.
  bool Open(std::string* error);
  // Starts counting the pictures on `window`; its index for Shown, or -1 when it cannot be
  // watched.
  int Watch(uint32_t window);
  // Forgets what was counted so far on every window (what mapping them drew, for one).
  void Reset();
  // Counts at once whatever the server drew before this call: a round trip to it, then the
  // events that came ahead of its answer. What another connection drew counts once that
  // connection has had an answer of its own from the server.
  void Sync();
  // The times the pictures on the window of `index` were reported drawn, in order.
  std::vector<Clock::time_point> Shown(int index) const;

 private:
  struct Watched {
    uint32_t damage = 0;
    int64_t area = 0;     // the window's, when its last event came
    int64_t damaged = 0;  // since the last picture counted
    std::vector<Clock::time_point> shown;
  };
  void Read();
  // A round trip to the server, then counts the events that arrived ahead of its answer.
  void SyncLocked() REQUIRES(mutex_);
  // Counts the events queued on the connection.
  void TakeEventsLocked() REQUIRES(mutex_);

  struct Connection;
  std::unique_ptr<Connection> x_;
  uint8_t firstEvent_ = 0;
  mutable platform::os::Mutex mutex_;
  std::vector<Watched> watched_ GUARDED_BY(mutex_);
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace fakes
