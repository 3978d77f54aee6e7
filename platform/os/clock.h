// clock.h
//
// Time as the programs see it: a monotonic millisecond counter, the local calendar time and a
// sleep. Code that waits or stamps times takes a Clock&, so tests substitute FakeClock and a
// 30-second wait takes no real time. SystemClock() is the process-wide real clock.
//
// Thread-safe: both implementations may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/os/mutex.h"

namespace platform::os {

// A broken-down local time, as the programs' texts and file names need it.
struct LocalTime {
  int year = 1970;
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int day_of_week = 4;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic counter with an arbitrary origin.
  virtual int64_t NowMs() = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t UnixMs() = 0;
  // The local calendar time now.
  virtual LocalTime Now() = 0;
  // Blocks for `ms` milliseconds (a fake clock only advances).
  virtual void SleepMs(int64_t ms) = 0;
};

// The real clock (steady_clock, system_clock, localtime_r, nanosleep).
Clock& SystemClock();

// A clock that moves only when told to, or when somebody sleeps on it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t unix_ms = 1767225600000 /* 2026-01-01 00:00:00 UTC */);
  int64_t NowMs() override;
  int64_t UnixMs() override;
  LocalTime Now() override;  // the UTC calendar of UnixMs(), so tests do not depend on TZ
  void SleepMs(int64_t ms) override;
  void Advance(int64_t ms);

 private:
  platform::os::Mutex mutex_;
  int64_t mono_ms_ GUARDED_BY(mutex_) = 0;
  int64_t unix_ms_ GUARDED_BY(mutex_);
};

}  // namespace platform::os
