// delivery_queue.h
//
// A receive thread's hand-over to the main thread. The thread pushes what it read and goes
// straight back to its socket; the main thread takes the queue in batches, in arrival order,
// runs the handler for each item and then the batch-end handler (when set). So a burst of
// datagrams waits in the program's memory, not in the kernel's socket buffer, while the main
// thread is busy. The queue is bounded: items beyond its limit are dropped and counted.
//
// With a hook that can queue, each batch is one job posted to the main thread, and a batch
// leaves the rest for a later job so the loop's other events get their turn. A hook that cannot
// queue gets the batches through RunOnMainThread: Push then waits for them.
//
// Stop() drops whatever is queued; no handler starts after it returned. Called on the main
// thread between jobs, or from inside a handler, it never waits; called on another thread while
// a handler runs, it waits for that handler to return.
//
// Made with std::make_shared (queued jobs keep it alive). Push: the receive thread; the
// handlers: the main thread; Stop and Dropped: any thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/main_thread_hook.h"

namespace platform::net {

// Items one queue holds at most, and items one main-thread job hands over.
inline constexpr size_t kDeliveryQueueLimit = 65536;
inline constexpr size_t kDeliveryBatch = 512;

template <class T>
class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue<T>> {
 public:
  using Handler = std::function<void(const T&)>;

  // `hook` must outlive the queue's Stop(); jobs still queued after it touch only the queue.
  DeliveryQueue(MainThreadHook& hook, Handler handler, std::function<void()> batch_end = {},
                size_t limit = kDeliveryQueueLimit)
      : hook_(hook), handler_(std::move(handler)), batch_end_(std::move(batch_end)), limit_(limit) {}

  // Queues `items` (moved out) for the main thread. False when the queue was stopped or the
  // main thread is shutting down: nothing more will be delivered.
  bool Push(std::vector<T>& items) {
    bool deliver_now = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
      for (T& item : items) {
        if (queue_.size() >= limit_) {
          ++dropped_;
          continue;
        }
        queue_.push_back(std::move(item));
      }
      if (!scheduled_ && !queue_.empty()) {
        Schedule();
        if (!scheduled_) {
          scheduled_ = true;
          synchronous_ = true;
          deliver_now = true;
        }
      }
    }
    items.clear();
    if (!deliver_now) return true;
    auto self = this->shared_from_this();
    const bool ran = hook_.RunOnMainThread([self] { self->Deliver(false); });
    std::lock_guard<std::mutex> lock(mutex_);
    synchronous_ = false;
    if (!ran) scheduled_ = false;
    return ran;
  }

  // Drops what is queued and delivers nothing more. True when called from inside a handler
  // whose pushing thread waits for it (a hook that cannot queue): that thread cannot be joined
  // before the handler returned.
  bool Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
    const bool in_handler = running_ && runner_ == std::this_thread::get_id();
    // A handler running on another thread may still use what the caller is about to release.
    if (!in_handler) changed_.wait(lock, [&] { return !running_; });
    return in_handler && synchronous_;
  }

  uint64_t Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  // Under the lock, before the stop (the hook is still there).
  void Schedule() {
    auto self = this->shared_from_this();
    scheduled_ = hook_.PostToMainThread([self] { self->Deliver(true); });
  }

  // On the main thread. With `more` set the job schedules itself again while items remain;
  // otherwise it keeps going until the queue is empty.
  void Deliver(bool more) {
    std::unique_lock<std::mutex> lock(mutex_);
    do {
      if (stopping_) {
        scheduled_ = false;
        return;
      }
      std::vector<T> batch;
      const size_t n = std::min(queue_.size(), kDeliveryBatch);
      batch.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      for (const T& item : batch) {
        if (stopping_) break;
        if (handler_) RunHandler(lock, [&] { handler_(item); });
      }
      if (!stopping_ && !batch.empty() && batch_end_) RunHandler(lock, batch_end_);
      if (stopping_ || queue_.empty()) {
        scheduled_ = false;
        return;
      }
    } while (!more);
    Schedule();
  }

  // Runs `call` outside the lock, marked as running so that a Stop on another thread waits.
  template <class F>
  void RunHandler(std::unique_lock<std::mutex>& lock, F&& call) {
    running_ = true;
    runner_ = std::this_thread::get_id();
    lock.unlock();
    call();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }

  MainThreadHook& hook_;
  const Handler handler_;
  const std::function<void()> batch_end_;
  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<T> queue_;
  uint64_t dropped_ = 0;
  bool scheduled_ = false;    // a delivery job is queued or running
  bool synchronous_ = false;  // the pushing thread waits in RunOnMainThread for the job
  bool running_ = false;      // a handler is running now
  std::thread::id runner_;    // the thread running it
};

}  // namespace platform::net
