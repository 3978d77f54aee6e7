// mutex.h
//
// A mutex, its scoped lock and a condition variable that Clang's thread-safety analysis
// understands (platform/os/thread_annotations.h): std::mutex and std::condition_variable
// underneath, with nothing added at run time. Fields the mutex protects are declared
// GUARDED_BY(it); the compiler then refuses code that touches them without the lock.
//
//   platform::os::Mutex mutex_;
//   int pending_ GUARDED_BY(mutex_) = 0;
//   ...
//   platform::os::MutexLock lock(mutex_);
//   ++pending_;
//
// A wait's predicate reads guarded fields, so it says that it runs with the lock held:
//
//   changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return pending_ == 0; });
//
// Thread-safe, as the standard types are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/os/thread_annotations.h"

namespace platform::os {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex for a scope, as std::lock_guard does; Unlock and Lock release and take it again
// inside the scope (as std::unique_lock does), and the destructor releases it only when held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void Lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// A condition variable that waits with a Mutex held (std::condition_variable underneath).
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

  // Each wait releases `mutex` while waiting and holds it again on return, as
  // std::condition_variable's waits with a predicate do.
  template <class Predicate>
  void Wait(Mutex& mutex, Predicate stop_waiting) REQUIRES(mutex) {
    Lent lent(mutex);
    cv_.wait(lent.lock, stop_waiting);
  }
  // The predicate's value at the end (false: timed out).
  template <class Rep, class Period, class Predicate>
  bool WaitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout,
               Predicate stop_waiting) REQUIRES(mutex) {
    Lent lent(mutex);
    return cv_.wait_for(lent.lock, timeout, stop_waiting);
  }
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate stop_waiting) REQUIRES(mutex) {
    Lent lent(mutex);
    return cv_.wait_until(lent.lock, deadline, stop_waiting);
  }
  // Without a predicate: false when the time ran out (spurious wake-ups return true).
  template <class Rep, class Period>
  bool WaitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
    Lent lent(mutex);
    return cv_.wait_for(lent.lock, timeout) == std::cv_status::no_timeout;
  }

 private:
  // Lends the caller's held mutex to a std::unique_lock for one wait and takes it back, also
  // when a predicate throws (the wait holds the mutex again before it returns or throws).
  struct Lent {
    explicit Lent(Mutex& mutex) : lock(mutex.mutex_, std::adopt_lock) {}
    ~Lent() { lock.release(); }
    std::unique_lock<std::mutex> lock;
  };

  std::condition_variable cv_;
};

}  // namespace platform::os
