// message_queue.h
//
// A control's queue of window messages: messages posted from any thread, and window timers
// that fall due on the injected Clock, both handled in order on the control's thread when the
// host's loop asks. The queue's descriptor polls readable while a posted message waits or a
// timer is due by the real clock, so a host adds one descriptor to its poll loop; with a fake
// clock, tests call DispatchDue after advancing it.
//
// Post is thread-safe and never waits for the control's thread. Everything else belongs to the
// control's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/mutex.h"

namespace platform::com {

class MessageQueue {
 public:
  struct Message {
    uint32_t id;
    uintptr_t wparam;
    intptr_t lparam;
  };
  using MessageHandler = std::function<void(const Message&)>;
  using TimerHandler = std::function<void(uint32_t timer_id)>;

  explicit MessageQueue(os::Clock& clock);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Queues a message; false when the queue has been closed.
  bool Post(uint32_t id, uintptr_t wparam, intptr_t lparam);
  // Starts or restarts timer `timer_id`, which then falls due every `interval_ms`.
  void SetTimer(uint32_t timer_id, int64_t interval_ms);
  // Stops the timer; false when it was not running.
  bool KillTimer(uint32_t timer_id);
  // Refuses further posts and drops what waits (the window is going).
  void Close();

  int fd() const { return epoll_fd_; }
  // Handles the messages posted so far, in order, then each timer that is due (a timer's
  // handler may kill or set timers). Returns how many were handled.
  int DispatchDue(const MessageHandler& on_message, const TimerHandler& on_timer);

 private:
  void ArmTimerFd();

  os::Clock& clock_;
  int epoll_fd_ = -1;
  int event_fd_ = -1;
  int timer_fd_ = -1;
  platform::os::Mutex mutex_;
  std::deque<Message> messages_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  struct Timer {
    int64_t interval_ms;
    int64_t due_ms;
  };
  std::map<uint32_t, Timer> timers_;  // control's thread only
};

}  // namespace platform::com
