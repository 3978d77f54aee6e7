// The main-thread dispatcher: workers wait for their work, never past shutdown.
#include "platform/ui/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Turns the event loop until `done` or a generous limit.
template <class F>
void PumpUntil(F done) {
  // RunOnMainThread from a worker returns only after the main thread has run the handed-over work,
  // so the test thread must turn the loop itself; the limit ends the pump even if the work never
  // runs.
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < until) {
    platform::ui::ProcessMessages();
    std::this_thread::sleep_for(1ms);
  }
}

TEST(MainThread, WorkerWaitsUntilWorkRanOnMainThread) {
  // A shutdown left set by an earlier test would make every dispatch return false, so each test
  // clears the flag first.
  platform::ui::ResetShutdownForTesting();
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread worker([&] {
    result = platform::ui::RunOnMainThread([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  PumpUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThread, InlineOnMainThreadAndExceptionsReachTheCaller) {
  platform::ui::ResetShutdownForTesting();
  bool ran = false;
  // On the main thread the work runs inline, so ran is already true when the call returns, with no
  // event handled.
  EXPECT_TRUE(platform::ui::RunOnMainThread([&] { ran = true; }));
  EXPECT_TRUE(ran);
  std::atomic<bool> returned{false};
  bool caught = false;
  std::thread worker([&] {
    try {
      // The exception is caught on the main thread inside the handed-over work, stored in Pending,
      // and rethrown here on the worker.
      platform::ui::RunOnMainThread([] { throw std::runtime_error("bad"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    returned = true;
  });
  PumpUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(MainThread, ShutdownReleasesAWaitingWorkerWithoutRunningItsWork) {
  platform::ui::ResetShutdownForTesting();
  std::atomic<bool> ran{false};
  std::atomic<bool> started{false};
  bool result = true;
  std::thread worker([&] {
    started = true;
    result = platform::ui::RunOnMainThread([&] { ran = true; });
  });
  while (!started) std::this_thread::yield();
  // The main thread does not turn the loop: the worker is stuck until shutdown begins.
  std::this_thread::sleep_for(20ms);
  // BeginShutdown marks the waiting Pending abandoned and wakes it, so the worker returns false;
  // it also empties g_handed.
  platform::ui::BeginShutdown();
  worker.join();  // would hang without the shutdown release
  EXPECT_FALSE(result);
  // The queued call still fires but finds g_handed empty and returns, so the work never runs late.
  platform::ui::ProcessMessages();  // the queued work is dropped, not run late
  EXPECT_FALSE(ran);
  EXPECT_FALSE(platform::ui::RunOnMainThread([] {}));
  EXPECT_FALSE(platform::ui::PostToMainThread([] {}));
  platform::ui::ResetShutdownForTesting();
}

TEST(MainThread, PostedWorkRunsInOrderAndHookAdapts) {
  platform::ui::ResetShutdownForTesting();
  std::vector<int> order;
  std::thread worker([&] {
    // Each post appends to g_handed under g_mu, and each queued call takes the oldest entry, so
    // the work runs 0 to 4 in post order.
    for (int i = 0; i < 5; ++i) platform::ui::PostToMainThread([&order, i] { order.push_back(i); });
  });
  worker.join();
  PumpUntil([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  platform::ui::QtMainThreadHook hook;
  platform::net::MainThreadHook& base = hook;
  int n = 0;
  // Called from the main thread, the hook's RunOnMainThread runs the work inline, so n is 1 at
  // once.
  EXPECT_TRUE(base.RunOnMainThread([&] { ++n; }));
  EXPECT_EQ(n, 1);
}

TEST(MainThread, BusyCursorRestoresThePreviousCursor) {
  // Without a QApplication, SetScreenCursor only records the value, so this checks the bookkeeping
  // alone.
  EXPECT_EQ(platform::ui::ScreenCursor(), TCursor::crDefault);
  {
    platform::ui::BusyCursor busy;
    EXPECT_EQ(platform::ui::ScreenCursor(), TCursor::crHourGlass);
  }
  EXPECT_EQ(platform::ui::ScreenCursor(), TCursor::crDefault);
}

}  // namespace
