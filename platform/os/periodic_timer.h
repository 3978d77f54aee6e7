// periodic_timer.h
//
// A periodic timer in place of the multimedia timer: calls `tick` every `period_ms` on a
// thread of its own, scheduled on the steady clock (no drift accumulates; ticks missed while a
// callback ran long are skipped, not queued). Stop() joins the thread; it may not be called
// from inside `tick`. Destruction stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::os {

class PeriodicTimer {
 public:
  PeriodicTimer();
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts ticking; false when already running or period_ms <= 0.
  bool Start(int64_t period_ms, std::function<void()> tick);
  void Stop();
  bool IsRunning() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::os
