// Tests of Event and StopSignal: reset rules, bounded waits, waking a thread blocked in poll().
#include "platform/os/event.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform::os {
namespace {

TEST(Event, ResetRules) {
  Event autoreset;
  EXPECT_FALSE(autoreset.WaitFor(0));
  autoreset.Set();
  EXPECT_TRUE(autoreset.IsSet());
  EXPECT_TRUE(autoreset.WaitFor(0));
  EXPECT_FALSE(autoreset.IsSet());  // the wait that saw it cleared it
  EXPECT_FALSE(autoreset.WaitFor(10));

  Event manual(/*manual_reset=*/true, /*initially_set=*/true);
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.WaitFor(10));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(10000)) ++woken;
    });
  }
  for (int i = 0; i < 3; ++i) {
    event.Set();
    // Wait until that set has woken its waiter before the next one: a second Set on a set
    // event is lost, as it should be. (A capped spin ran out under load.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken.load() < i + 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetReleasesAllWaiters) {
  Event event(true);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      event.Wait();
      ++woken;
    });
  }
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(StopSignal, WakesAThreadBlockedInPoll) {
  StopSignal stop;
  EXPECT_FALSE(stop.IsSignalled());
  EXPECT_FALSE(stop.WaitFor(5));
  Event polling(true);
  std::atomic<bool> woke{false};
  std::thread worker([&] {
    struct pollfd p {
      stop.fd(), POLLIN, 0
    };
    polling.Set();
    woke = poll(&p, 1, 10000) == 1 && (p.revents & POLLIN);
  });
  ASSERT_TRUE(polling.WaitFor(10000));
  stop.Signal();
  worker.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(stop.IsSignalled());
  EXPECT_TRUE(stop.WaitFor(10000));  // at once while signalled
  stop.Signal();                     // twice is the same as once
  stop.Reset();
  EXPECT_FALSE(stop.IsSignalled());
}

TEST(StopSignal, WaitForEndsEarlyWhenSignalled) {
  StopSignal stop;
  std::thread signaller([&] { stop.Signal(); });
  EXPECT_TRUE(stop.WaitFor(10000));
  signaller.join();
}

}  // namespace
}  // namespace platform::os
