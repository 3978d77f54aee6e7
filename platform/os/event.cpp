// event.cpp
#include "platform/os/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/os/mutex.h"

namespace platform::os {

Event::Event(bool manual_reset, bool initially_set)
    : manual_reset_(manual_reset), set_(initially_set) {}

void Event::Set() {
  // Notify under the lock: a waiter that returns may destroy the event at once, so Set must
  // not touch it after the lock is released.
  platform::os::MutexLock lock(mutex_);
  set_ = true;
  // An auto-reset event releases one waiter; a manual one releases them all.
  if (manual_reset_) {
    cv_.NotifyAll();
  } else {
    cv_.NotifyOne();
  }
}

void Event::Reset() {
  platform::os::MutexLock lock(mutex_);
  set_ = false;
}

void Event::Wait() { WaitFor(-1); }

bool Event::WaitFor(int64_t timeout_ms) {
  platform::os::MutexLock lock(mutex_);
  if (timeout_ms < 0) {
    cv_.Wait(mutex_, [this]() REQUIRES(mutex_) { return set_; });
  } else if (!cv_.WaitFor(mutex_, std::chrono::milliseconds(timeout_ms),
                          [this]() REQUIRES(mutex_) { return set_; })) {
    return false;
  }
  if (!manual_reset_) set_ = false;
  return true;
}

bool Event::IsSet() const {
  platform::os::MutexLock lock(mutex_);
  return set_;
}

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without the descriptor no thread could ever be stopped; that is not a state to run on.
  if (fd_ < 0) {
    std::perror("eventfd");
    std::abort();
  }
}

StopSignal::~StopSignal() { close(fd_); }

void StopSignal::Signal() {
  uint64_t one = 1;
  // EAGAIN means the counter is already at its maximum, which is still "signalled".
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void StopSignal::Reset() {
  uint64_t value;
  while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool StopSignal::IsSignalled() const { return WaitFor(0); }

bool StopSignal::WaitFor(int64_t timeout_ms) const {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
      if (left < 0) left = 0;
      wait_ms = left > 1000000000 ? 1000000000 : static_cast<int>(left);
    }
    struct pollfd p {
      fd_, POLLIN, 0
    };
    int n = poll(&p, 1, wait_ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform::os
