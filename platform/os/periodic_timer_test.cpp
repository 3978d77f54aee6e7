// Tests of PeriodicTimer: ticking, refusing a second start, stopping cleanly.
#include "platform/os/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/os/event.h"

namespace platform::os {
namespace {

TEST(PeriodicTimer, TicksUntilStopped) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event five;
  ASSERT_TRUE(timer.Start(2, [&] {
    if (++ticks == 5) five.Set();
  }));
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_FALSE(timer.Start(2, [] {}));  // already running
  ASSERT_TRUE(five.WaitFor(10000));
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  const int after_stop = ticks.load();
  EXPECT_GE(after_stop, 5);
  // Stop joined the thread: no tick can come any more.
  Event never;
  EXPECT_FALSE(never.WaitFor(20));
  EXPECT_EQ(ticks.load(), after_stop);

  // It can start again.
  Event again;
  ASSERT_TRUE(timer.Start(1, [&] { again.Set(); }));
  EXPECT_TRUE(again.WaitFor(10000));
  timer.Stop();  // before `again` goes
}

TEST(PeriodicTimer, RefusesBadArguments) {
  PeriodicTimer timer;
  EXPECT_FALSE(timer.Start(0, [] {}));
  EXPECT_FALSE(timer.Start(-5, [] {}));
  EXPECT_FALSE(timer.Start(10, nullptr));
  EXPECT_FALSE(timer.IsRunning());
  timer.Stop();  // stopping a timer that never ran is harmless
}

TEST(PeriodicTimer, StopFromInsideTheTickDoesNotHang) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event stopped;
  ASSERT_TRUE(timer.Start(1, [&] {
    ++ticks;
    timer.Stop();
    stopped.Set();
  }));
  ASSERT_TRUE(stopped.WaitFor(10000));
  timer.Stop();
  EXPECT_EQ(ticks.load(), 1);
}

TEST(PeriodicTimer, DestructionStops) {
  std::atomic<int> ticks{0};
  Event ticked;
  {
    PeriodicTimer timer;
    timer.Start(1, [&] {
      ++ticks;
      ticked.Set();
    });
    ASSERT_TRUE(ticked.WaitFor(10000));
  }
  const int after = ticks.load();
  Event never;
  EXPECT_FALSE(never.WaitFor(10));
  EXPECT_EQ(ticks.load(), after);
}

}  // namespace
}  // namespace platform::os
