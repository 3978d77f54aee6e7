// main_thread_hooks.h
//
// Stand-ins for the program's main thread in tests without an event loop.
//   InlineHook: runs the work where it is handed in, at once.
//   PumpedHook: the thread that made it is the main thread; work handed in by other threads
//     waits in a queue until that thread pumps (PumpUntil), as the program's loop would run it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/udp_listener.h"
#include "platform/os/mutex.h"

namespace fakes {

class InlineHook : public platform::net::MainThreadHook {
 public:
  bool RunOnMainThread(std::function<void()> work) override {
    work();
    return true;
  }
};

// The test's own thread acts as the main thread: it runs queued work while it pumps.
class PumpedHook : public platform::net::MainThreadHook {
 public:
  explicit PumpedHook(bool can_post = true)
      : main_(std::this_thread::get_id()), can_post_(can_post) {}

  bool RunOnMainThread(std::function<void()> work) override {
    if (std::this_thread::get_id() == main_) {
      work();
      return true;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!Queue([work, done] {
          work();
          *done = true;
        })) {
      return false;
    }
    platform::os::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return done->load() || shutting_down_; });
    return done->load();
  }

  bool PostToMainThread(std::function<void()> work) override {
    return can_post_ && Queue(std::move(work));
  }

  // Runs queued work until `until` holds or `timeout_ms` passes.
  bool PumpUntil(const std::function<bool()>& until, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!until()) {
      std::function<void()> work;
      {
        platform::os::MutexLock lock(mutex_);
        if (!changed_.WaitUntil(mutex_, deadline,
                                [&]() REQUIRES(mutex_) { return !queue_.empty(); }))
          return until();
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
      changed_.NotifyAll();
    }
    return true;
  }

  size_t Queued() {
    platform::os::MutexLock lock(mutex_);
    return queue_.size();
  }
  bool WaitQueued(size_t n) {
    platform::os::MutexLock lock(mutex_);
    return changed_.WaitFor(mutex_, std::chrono::seconds(5),
                            [&]() REQUIRES(mutex_) { return queue_.size() >= n; });
  }
  void ShutDown() {
    platform::os::MutexLock lock(mutex_);
    shutting_down_ = true;
    changed_.NotifyAll();
  }

 private:
  bool Queue(std::function<void()> work) {
    platform::os::MutexLock lock(mutex_);
    if (shutting_down_) return false;
    queue_.push_back(std::move(work));
    changed_.NotifyAll();
    return true;
  }

  const std::thread::id main_;
  const bool can_post_;
  platform::os::Mutex mutex_;
  platform::os::CondVar changed_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool shutting_down_ GUARDED_BY(mutex_) = false;
};

}  // namespace fakes
