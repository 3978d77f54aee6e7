/*
 * Turns posted messages and timers into readiness of one epoll descriptor that watches an eventfd
 * and a timerfd. Post appends under the mutex and bumps the eventfd. SetTimer and KillTimer change
 * the timer map and rearm the timerfd for the earliest due time. DispatchDue clears both
 * descriptors, takes the waiting batch under the lock and runs its handlers without the lock. It
 * then fires the timers that are due by the injected clock and rearms.
 */
#include "platform/com/message_queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/os/mutex.h"

namespace platform::com {

MessageQueue::MessageQueue(os::Clock& clock) : clock_(clock) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  for (int fd : {event_fd_, timer_fd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_fd_ >= 0 && fd >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
}

MessageQueue::~MessageQueue() {
  for (int fd : {epoll_fd_, event_fd_, timer_fd_})
    if (fd >= 0) close(fd);
}

bool MessageQueue::Post(uint32_t id, uintptr_t wparam, intptr_t lparam) {
  {
    platform::os::MutexLock lock(mutex_);
    if (closed_) return false;
    messages_.push_back(Message{id, wparam, lparam});
  }
  // Each post adds one to the eventfd counter, and the single read in DispatchDue resets it to
  // zero however many posts came.
  uint64_t one = 1;
  if (event_fd_ >= 0 && write(event_fd_, &one, sizeof one) < 0) {
    // The counter is far from full; a failed write only delays the wake-up to the next post.
  }
  return true;
}

void MessageQueue::SetTimer(uint32_t timer_id, int64_t interval_ms) {
  // Clamped to 1 ms, because with 0 a timer that just fired would be due again at the same
  // instant.
  interval_ms = std::max<int64_t>(interval_ms, 1);
  timers_[timer_id] = Timer{interval_ms, clock_.NowMs() + interval_ms};
  ArmTimerFd();
}

bool MessageQueue::KillTimer(uint32_t timer_id) {
  bool was = timers_.erase(timer_id) != 0;
  ArmTimerFd();
  return was;
}

void MessageQueue::Close() {
  platform::os::MutexLock lock(mutex_);
  closed_ = true;
  messages_.clear();
}

void MessageQueue::ArmTimerFd() {
  if (timer_fd_ < 0) return;
  itimerspec spec{};
  if (!timers_.empty()) {
    int64_t due = timers_.begin()->second.due_ms;
    for (const auto& [id, t] : timers_) due = std::min(due, t.due_ms);
    // At least 1 ms, because an all-zero it_value disarms the timerfd. A timer already overdue,
    // say due 5000 with now at 5200, still wakes the loop 1 ms later. A wait of 1500 gives 1 s and
    // 500000000 ns.
    int64_t wait_ms = std::max<int64_t>(due - clock_.NowMs(), 1);
    spec.it_value.tv_sec = wait_ms / 1000;
    spec.it_value.tv_nsec = (wait_ms % 1000) * 1000000;
  }
  timerfd_settime(timer_fd_, 0, &spec, nullptr);
}

int MessageQueue::DispatchDue(const MessageHandler& on_message, const TimerHandler& on_timer) {
  uint64_t drained;
  if (event_fd_ >= 0 && read(event_fd_, &drained, sizeof drained) < 0) {
    // Nothing was signalled; the queue below says what to do.
  }
  if (timer_fd_ >= 0 && read(timer_fd_, &drained, sizeof drained) < 0) {
    // Not expired yet.
  }
  int handled = 0;
  std::deque<Message> batch;
  {
    platform::os::MutexLock lock(mutex_);
    // Handlers run outside the lock. A message posted meanwhile stays in messages_ for the next
    // call, and its eventfd write keeps the descriptor readable.
    batch.swap(messages_);
  }
  for (const Message& m : batch) {
    on_message(m);
    ++handled;
  }
  // Timers: each one due now fires once; its next turn is an interval after now.
  const int64_t now = clock_.NowMs();
  // Ids are collected first because a timer handler may erase or insert entries in timers_.
  std::vector<uint32_t> due;
  for (const auto& [id, t] : timers_)
    if (t.due_ms <= now) due.push_back(id);
  for (uint32_t id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.due_ms > now) continue;  // killed or reset meanwhile
    // The next turn counts from now, so a late dispatch fires once, not once per missed interval.
    // Interval 30000, due at 30000 and handled at 30500 gives 60500.
    it->second.due_ms = now + it->second.interval_ms;
    on_timer(id);
    ++handled;
  }
  ArmTimerFd();
  return handled;
}

}  // namespace platform::com
