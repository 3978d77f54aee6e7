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
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done->load() || shutting_down_; });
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
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return until();
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
      changed_.notify_all();
    }
    return true;
  }

  size_t Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  bool WaitQueued(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return queue_.size() >= n; });
  }
  void ShutDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutting_down_ = true;
    changed_.notify_all();
  }

 private:
  bool Queue(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutting_down_) return false;
    queue_.push_back(std::move(work));
    changed_.notify_all();
    return true;
  }

  const std::thread::id main_;
  const bool can_post_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool shutting_down_ = false;
};

}  // namespace fakes
