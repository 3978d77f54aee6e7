// Forces the checks on whatever the build type, so the macro's failure can be shown.
#ifndef PLATFORM_THREAD_CHECKS
#define PLATFORM_THREAD_CHECKS
#endif
#include "platform/os/thread_check.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool OnMainThreadFromAnotherThread() {
  bool result = false;
  std::thread([&] { result = platform::os::OnMainThread(); }).join();
  return result;
}

bool IsMainThreadFromAnotherThread() {
  bool result = true;
  std::thread([&] { result = platform::os::IsMainThread(); }).join();
  return result;
}

void MainThreadOnlyWork() { CHECK_ON_MAIN_THREAD(); }

// The test main marks its thread; each case leaves it marked as it found it.
class ThreadCheck : public ::testing::Test {
 protected:
  void TearDown() override { platform::os::MarkMainThread(); }
};

TEST_F(ThreadCheck, OnlyTheMarkedThreadPassesOnceAThreadIsMarked) {
  platform::os::UnmarkMainThreadForTesting();
  EXPECT_TRUE(platform::os::OnMainThread());
  EXPECT_TRUE(OnMainThreadFromAnotherThread()) << "no thread marked: every thread passes";
  EXPECT_FALSE(platform::os::IsMainThread()) << "no thread marked: none is the main thread";
  EXPECT_FALSE(IsMainThreadFromAnotherThread());

  platform::os::MarkMainThread();
  EXPECT_TRUE(platform::os::OnMainThread());
  EXPECT_FALSE(OnMainThreadFromAnotherThread());
  EXPECT_TRUE(platform::os::IsMainThread());
  EXPECT_FALSE(IsMainThreadFromAnotherThread());
}

TEST_F(ThreadCheck, AMainThreadOnlyFunctionCalledFromAWorkerStopsTheProgramWithItsName) {
  platform::os::MarkMainThread();
  MainThreadOnlyWork();  // passes here
  EXPECT_DEATH(std::thread(MainThreadOnlyWork).join(),
               "MainThreadOnlyWork runs on the main thread only");
}

}  // namespace
