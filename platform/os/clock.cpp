// clock.cpp
#include "platform/os/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/os/mutex.h"

namespace platform::os {
namespace {

// struct tm counts years from 1900 and months from 0. Its seconds can reach 60, which is clamped
// to keep LocalTime's 0..59 range.
LocalTime FromTm(const struct tm& t, int millisecond) {
  LocalTime out;
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  out.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // a leap second reads as :59
  out.millisecond = millisecond;
  out.day_of_week = t.tm_wday;
  return out;
}

// Splits milliseconds since the epoch into whole seconds and the millisecond part, rounding
// toward minus infinity so times before 1970 stay consistent.
void SplitMs(int64_t unix_ms, time_t* seconds, int* millisecond) {
  // C++ division truncates toward zero. For -1 ms that gives s = 0 and ms = -1, which this step
  // turns into s = -1 and ms = 999, that is, 23:59:59.999 on the last day of 1969.
  int64_t s = unix_ms / 1000;
  int64_t ms = unix_ms % 1000;
  if (ms < 0) {
    ms += 1000;
    --s;
  }
  *seconds = static_cast<time_t>(s);
  *millisecond = static_cast<int>(ms);
}

class RealClock : public Clock {
 public:
  int64_t NowMs() override {
    // steady_clock, so changes to the wall clock never move this counter.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t UnixMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  LocalTime Now() override {
    time_t seconds;
    int millisecond;
    SplitMs(UnixMs(), &seconds, &millisecond);
    struct tm t {};
    // localtime_r writes into `t` rather than a shared static buffer.
    localtime_r(&seconds, &t);
    return FromTm(t, millisecond);
  }
  void SleepMs(int64_t ms) override {
    if (ms <= 0) return;
    struct timespec left;
    // For example, 1500 ms becomes 1 s and 500000000 ns.
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    // A signal handler may interrupt the sleep; carry on with what is left.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  // Built on the first call; every later call returns the same object.
  static RealClock clock;
  return clock;
}

FakeClock::FakeClock(int64_t unix_ms) : unix_ms_(unix_ms) {}

int64_t FakeClock::NowMs() {
  platform::os::MutexLock lock(mutex_);
  return mono_ms_;
}

int64_t FakeClock::UnixMs() {
  platform::os::MutexLock lock(mutex_);
  return unix_ms_;
}

LocalTime FakeClock::Now() {
  time_t seconds;
  int millisecond;
  // UnixMs takes the lock itself, so the conversion works on one consistent reading.
  SplitMs(UnixMs(), &seconds, &millisecond);
  struct tm t {};
  gmtime_r(&seconds, &t);
  return FromTm(t, millisecond);
}

void FakeClock::SleepMs(int64_t ms) { Advance(ms); }

// Zero and negative steps are ignored, so time never runs backwards. Both counters move together,
// keeping the monotonic and calendar times in step.
void FakeClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  platform::os::MutexLock lock(mutex_);
  mono_ms_ += ms;
  unix_ms_ += ms;
}

}  // namespace platform::os
