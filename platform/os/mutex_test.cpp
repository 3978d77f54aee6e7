// Tests of the annotated Mutex, MutexLock and CondVar: who holds the mutex after each way a
// wait ends, and a scoped lock that lets go and takes it again inside its scope.
#include "platform/os/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace platform::os {
namespace {

using std::chrono::milliseconds;

// True when another thread can take the mutex right now.
bool FreeForOthers(Mutex& mutex) {
  bool took = false;
  std::thread([&] {
    if (mutex.try_lock()) {
      mutex.unlock();
      took = true;
    }
  }).join();
  return took;
}

struct Shared {
  Mutex mutex;
  CondVar changed;
  int value GUARDED_BY(mutex) = 0;
};

TEST(Mutex, WaitsEndHoldingTheMutexWhateverEndsThem) {
  Shared s;
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    MutexLock lock(s.mutex);
    s.value = 1;
    s.changed.NotifyAll();
  });
  {
    MutexLock lock(s.mutex);
    s.changed.Wait(s.mutex, [&]() REQUIRES(s.mutex) { return s.value == 1; });
    EXPECT_FALSE(FreeForOthers(s.mutex)) << "a wait returns with the mutex held";
    EXPECT_FALSE(s.changed.WaitFor(s.mutex, milliseconds(10),
                                   [&]() REQUIRES(s.mutex) { return s.value == 2; }));
    EXPECT_FALSE(FreeForOthers(s.mutex)) << "a wait that timed out holds it too";
    EXPECT_FALSE(s.changed.WaitUntil(s.mutex, std::chrono::steady_clock::now() + milliseconds(5),
                                     [&]() REQUIRES(s.mutex) { return s.value == 2; }));
  }
  writer.join();
  EXPECT_TRUE(FreeForOthers(s.mutex)) << "released once, by the scope";

  // A predicate that throws leaves the mutex with the scope, which releases it once.
  try {
    MutexLock lock(s.mutex);
    s.changed.Wait(s.mutex, [&]() REQUIRES(s.mutex) -> bool { throw std::runtime_error("x"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(FreeForOthers(s.mutex));
}

TEST(Mutex, ScopedLockLetsGoAndTakesItAgain) {
  Shared s;
  {
    MutexLock lock(s.mutex);
    s.value = 5;
    lock.Unlock();
    EXPECT_TRUE(FreeForOthers(s.mutex));
    lock.Lock();
    EXPECT_FALSE(FreeForOthers(s.mutex));
    EXPECT_EQ(s.value, 5);
    lock.Unlock();
  }  // not held at the end of the scope: nothing to release
  EXPECT_TRUE(FreeForOthers(s.mutex));
}

}  // namespace
}  // namespace platform::os
