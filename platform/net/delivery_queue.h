// delivery_queue.h
//
// A receive thread's hand-over to the main thread. The thread pushes what it read and goes
// straight back to its socket; the main thread takes the queue in batches, in arrival order,
// runs the handler for each item and then the batch-end handler (when set). So a burst of
// datagrams waits in the program's memory, not in the kernel's socket buffer, while the main
// thread is busy.
//
// The queue is bounded three ways, so a flood costs a fixed amount of memory and the main thread
// never works through a backlog that no longer says anything about the network: by items, by
// bytes (each item's payload and bookkeeping, as DeliveryBytes reports it), and by age. A push
// that would go beyond the items or bytes makes room by dropping the oldest waiting items; an
// item that waited longer than the age limit is dropped rather than delivered. Every drop is
// counted. The limits are far above what a large site's burst of replies needs, so such a burst
// is delivered whole.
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
#include <chrono>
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
#include "platform/os/mutex.h"

namespace platform::net {

// Items one queue holds at most, and items one main-thread job hands over.
inline constexpr size_t kDeliveryQueueLimit = 65536;
inline constexpr size_t kDeliveryBatch = 512;
// Bytes one queue holds at most, and how long an item may wait for the main thread.
inline constexpr size_t kDeliveryQueueBytes = 8 << 20;
inline constexpr std::chrono::milliseconds kDeliveryMaxAge{5000};

using DeliveryClock = std::function<std::chrono::steady_clock::time_point()>;

struct DeliveryLimits {
  size_t items = kDeliveryQueueLimit;
  size_t bytes = kDeliveryQueueBytes;
  std::chrono::steady_clock::duration age = kDeliveryMaxAge;
  DeliveryClock now;  // empty: the steady clock; tests bring their own
};

// What an item costs while it waits: its type's DeliveryBytes (found beside the type), else its
// size.
template <class T>
size_t DeliveryItemBytes(const T& item) {
  if constexpr (requires { DeliveryBytes(item); }) {
    return DeliveryBytes(item);
  } else {
    return sizeof(T);
  }
}

template <class T>
class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue<T>> {
 public:
  using Handler = std::function<void(const T&)>;

  // `hook` must outlive the queue's Stop(); jobs still queued after it touch only the queue.
  DeliveryQueue(MainThreadHook& hook, Handler handler, std::function<void()> batch_end = {},
                DeliveryLimits limits = {})
      : hook_(hook),
        handler_(std::move(handler)),
        batch_end_(std::move(batch_end)),
        limits_(std::move(limits)) {}

  // Queues `items` (moved out) for the main thread. False when the queue was stopped or the
  // main thread is shutting down: nothing more will be delivered.
  bool Push(std::vector<T>& items) {
    bool deliver_now = false;
    {
      platform::os::MutexLock lock(mutex_);
      if (stopping_) return false;
      const auto now = Now();
      DropStale(now);
      for (T& item : items) {
        const size_t bytes = DeliveryItemBytes(item);
        if (bytes > limits_.bytes || limits_.items == 0) {
          ++dropped_;
          continue;
        }
        while (queue_.size() >= limits_.items || bytes_ + bytes > limits_.bytes) DropFront();
        queue_.push_back(Entry{std::move(item), now, bytes});
        bytes_ += bytes;
      }
      peak_bytes_ = std::max(peak_bytes_, bytes_);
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
    platform::os::MutexLock lock(mutex_);
    synchronous_ = false;
    if (!ran) scheduled_ = false;
    return ran;
  }

  // Drops what is queued and delivers nothing more. True when called from inside a handler
  // whose pushing thread waits for it (a hook that cannot queue): that thread cannot be joined
  // before the handler returned.
  bool Stop() {
    platform::os::MutexLock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    bytes_ = 0;
    const bool in_handler = running_ && runner_ == std::this_thread::get_id();
    // A handler running on another thread may still use what the caller is about to release.
    if (!in_handler) changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return !running_; });
    return in_handler && synchronous_;
  }

  // Items dropped since the queue was made: pushed beyond its limits, or waited too long.
  uint64_t Dropped() const {
    platform::os::MutexLock lock(mutex_);
    return dropped_;
  }
  // Bytes waiting now, and the most that ever waited at once.
  size_t QueuedBytes() const {
    platform::os::MutexLock lock(mutex_);
    return bytes_;
  }
  size_t PeakBytes() const {
    platform::os::MutexLock lock(mutex_);
    return peak_bytes_;
  }

 private:
  struct Entry {
    T item;
    std::chrono::steady_clock::time_point queued;
    size_t bytes;
  };

  std::chrono::steady_clock::time_point Now() const {
    return limits_.now ? limits_.now() : std::chrono::steady_clock::now();
  }

  void DropFront() REQUIRES(mutex_) {
    bytes_ -= queue_.front().bytes;
    queue_.pop_front();
    ++dropped_;
  }
  void DropStale(std::chrono::steady_clock::time_point now) REQUIRES(mutex_) {
    while (!queue_.empty() && now - queue_.front().queued > limits_.age) DropFront();
  }

  // Before the stop (the hook is still there).
  void Schedule() REQUIRES(mutex_) {
    auto self = this->shared_from_this();
    scheduled_ = hook_.PostToMainThread([self] { self->Deliver(true); });
  }

  // On the main thread. With `more` set the job schedules itself again while items remain;
  // otherwise it keeps going until the queue is empty.
  void Deliver(bool more) {
    platform::os::MutexLock lock(mutex_);
    do {
      if (stopping_) {
        scheduled_ = false;
        return;
      }
      DropStale(Now());
      std::vector<T> batch;
      const size_t n = std::min(queue_.size(), kDeliveryBatch);
      batch.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        bytes_ -= queue_.front().bytes;
        batch.push_back(std::move(queue_.front().item));
        queue_.pop_front();
      }
      for (const T& item : batch) {
        if (stopping_) break;
        if (handler_) RunHandler([&] { handler_(item); });
      }
      if (!stopping_ && !batch.empty() && batch_end_) RunHandler(batch_end_);
      if (stopping_ || queue_.empty()) {
        scheduled_ = false;
        return;
      }
    } while (!more);
    Schedule();
  }

  // Runs `call` outside the lock, marked as running so that a Stop on another thread waits.
  template <class F>
  void RunHandler(F&& call) REQUIRES(mutex_) {
    running_ = true;
    runner_ = std::this_thread::get_id();
    mutex_.unlock();
    call();
    mutex_.lock();
    running_ = false;
    changed_.NotifyAll();
  }

  MainThreadHook& hook_;
  const Handler handler_;
  const std::function<void()> batch_end_;
  const DeliveryLimits limits_;
  mutable platform::os::Mutex mutex_;
  platform::os::CondVar changed_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::deque<Entry> queue_ GUARDED_BY(mutex_);
  size_t bytes_ GUARDED_BY(mutex_) = 0;       // what queue_ holds, by DeliveryItemBytes
  size_t peak_bytes_ GUARDED_BY(mutex_) = 0;  // the most bytes_ ever was
  uint64_t dropped_ GUARDED_BY(mutex_) = 0;
  bool scheduled_ GUARDED_BY(mutex_) = false;  // a delivery job is queued or running
  // The pushing thread waits in RunOnMainThread for the job.
  bool synchronous_ GUARDED_BY(mutex_) = false;
  bool running_ GUARDED_BY(mutex_) = false;    // a handler is running now
  std::thread::id runner_ GUARDED_BY(mutex_);  // the thread running it
};

}  // namespace platform::net
