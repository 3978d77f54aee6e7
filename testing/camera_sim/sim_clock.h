// sim_clock.h
//
// The clock of code under test that waits for simulated cameras: a fake clock whose every sleep
// moves it on, tells the simulator the new time (so restarting cameras come back on it) and
// is recorded. No real time passes.
//
// Belongs to the thread that runs the code under test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/clock.h"
#include "testing/camera_sim/camera_sim.h"

namespace camera_sim {

class SimClock : public platform::os::FakeClock {
 public:
  // `sim` may be null: a plain recording fake clock.
  explicit SimClock(CameraSim* sim) : sim_(sim) {}
  void SleepMs(int64_t ms) override {
    FakeClock::SleepMs(ms);
    sleeps.push_back(ms);
    if (sim_) sim_->Tick(NowMs());
    if (on_sleep) on_sleep();
  }

  std::vector<int64_t> sleeps;     // every sleep, in order
  std::function<void()> on_sleep;  // run after each sleep

 private:
  CameraSim* sim_;
};

}  // namespace camera_sim
