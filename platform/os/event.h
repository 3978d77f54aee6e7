// event.h
//
// Waitable signals in place of the Windows events the programs were written with.
//   Event: auto-reset (one waiter wakes, the event clears) or manual-reset (stays set until
//          Reset), with bounded waits.
//   StopSignal: a manual-reset flag backed by an eventfd, so a thread blocked in poll() on a
//          socket can wait on the stop request in the same call. Cooperative stop: threads are
//          always asked to stop and joined, never killed.
//
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/os/mutex.h"

namespace platform::os {

class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_set = false);
  void Set();
  void Reset();
  // Waits until set; an auto-reset event is cleared by the wait that saw it set.
  void Wait();
  // As Wait, but gives up after `timeout_ms` (negative: no limit). True when it was set.
  bool WaitFor(int64_t timeout_ms);
  bool IsSet() const;

 private:
  const bool manual_reset_;
  mutable platform::os::Mutex mutex_;
  platform::os::CondVar cv_;
  bool set_ GUARDED_BY(mutex_);
};

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Signal();
  void Reset();
  bool IsSignalled() const;
  // Sleeps up to `timeout_ms`; returns true at once when signalled (before or during).
  bool WaitFor(int64_t timeout_ms) const;
  // A descriptor that polls readable while signalled (POLLIN).
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform::os
