// busy_wait.h
//
// Waits on the main thread for work the user has to wait for (a download, a router's answer, a
// camera coming back): the windows keep painting and look busy, and take no input. While a
// BusyWait lives, the busy cursor shows and the events that come are handled (painting, timers,
// work other threads hand over) except the user's input (keys, mouse buttons, the wheel, the
// window manager's close button), which is dropped: the user can neither leave the window nor
// start the same job a second time, and nothing typed meanwhile runs once the wait is over.
// Once a wait has lasted a moment, a light veil covers each window, so that a user sees it is
// busy. A modal window that work handed over opens during the wait (a message box) takes its
// input as usual.
//
// Waits nest; the outermost one ends the blocking and takes the veils away.
//
// Work that has to block the main thread itself sleeps on a BusyWaitClock, whose sleeps keep
// handling the wait's events, so the windows go on painting through them.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/os/clock.h"
#include "platform/ui/main_thread.h"

namespace platform::ui {

class BusyWait {
 public:
  // `veil_after`: how long the wait runs before the windows are veiled.
  explicit BusyWait(std::chrono::milliseconds veil_after = std::chrono::milliseconds(250));
  ~BusyWait();
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // Handles the events that are waiting, the user's input dropped.
  void ProcessMessages();

 private:
  BusyCursor cursor_;
  std::chrono::steady_clock::time_point veil_at_;
};

// The clock of work that blocks the main thread during `wait`: it tells the time of `clock`, and
// a sleep on it sleeps on `clock` in short steps, handling the wait's events before each one.
// Main thread only, unlike other clocks.
class BusyWaitClock : public platform::os::Clock {
 public:
  BusyWaitClock(BusyWait& wait, platform::os::Clock& clock) : wait_(wait), clock_(clock) {}
  int64_t NowMs() override { return clock_.NowMs(); }
  int64_t UnixMs() override { return clock_.UnixMs(); }
  platform::os::LocalTime Now() override { return clock_.Now(); }
  void SleepMs(int64_t ms) override;

 private:
  BusyWait& wait_;
  platform::os::Clock& clock_;
};

// Runs `work` on a thread of its own and returns once it has run, the main thread handling
// events within a BusyWait meanwhile. An exception thrown by `work` reaches the caller.
void RunBusy(const std::function<void()>& work);

// True while a BusyWait lives.
bool InBusyWait();

}  // namespace platform::ui
