// periodic_timer.cpp
#include "platform/os/periodic_timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/os/mutex.h"

namespace platform::os {

struct PeriodicTimer::State {
  platform::os::Mutex mutex;
  platform::os::CondVar cv;
  bool stop GUARDED_BY(mutex) = false;
  std::thread thread GUARDED_BY(mutex);
};

PeriodicTimer::PeriodicTimer() : state_(std::make_unique<State>()) {}

PeriodicTimer::~PeriodicTimer() { Stop(); }

bool PeriodicTimer::Start(int64_t period_ms, std::function<void()> tick) {
  if (period_ms <= 0 || !tick) return false;
  State* s = state_.get();
  std::thread finished;
  {
    platform::os::MutexLock lock(s->mutex);
    if (s->thread.joinable()) {
      // Running, or asked to stop from inside its own callback and not yet joined.
      if (!s->stop || s->thread.get_id() == std::this_thread::get_id()) return false;
      finished = std::move(s->thread);
    }
  }
  if (finished.joinable()) finished.join();

  platform::os::MutexLock lock(s->mutex);
  if (s->thread.joinable()) return false;  // another caller started it meanwhile
  s->stop = false;
  // The loop takes the mutex first, so it starts only once `thread` is assigned.
  s->thread = std::thread([s, period_ms, tick = std::move(tick)] {
    using Steady = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(period_ms);
    platform::os::MutexLock lock(s->mutex);
    auto next = Steady::now() + period;
    for (;;) {
      if (s->cv.WaitUntil(s->mutex, next, [s]() REQUIRES(s->mutex) { return s->stop; })) return;
      lock.Unlock();
      tick();
      lock.Lock();
      next += period;
      // Ticks missed while the callback ran long are dropped, keeping the original phase.
      const auto now = Steady::now();
      if (next <= now) next += period * ((now - next) / period + 1);
    }
  });
  return true;
}

void PeriodicTimer::Stop() {
  State* s = state_.get();
  std::thread running;
  {
    platform::os::MutexLock lock(s->mutex);
    s->stop = true;
    // From inside the callback a join would wait for itself; the loop ends after this tick
    // and the thread is joined by the next Start, Stop or the destructor.
    if (s->thread.joinable() && s->thread.get_id() != std::this_thread::get_id()) {
      running = std::move(s->thread);
    }
  }
  s->cv.NotifyAll();
  if (running.joinable()) running.join();
}

bool PeriodicTimer::IsRunning() const {
  State* s = state_.get();
  platform::os::MutexLock lock(s->mutex);
  return s->thread.joinable() && !s->stop;
}

}  // namespace platform::os
