/*
 * Keeps one shared task queue and one detached thread that pops and runs the tasks one at a time.
 * Post starts the thread on first use and appends a task; WaitIdle blocks until the queue is empty
 * and no task is running.
 */
#include "player/net/reaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/mutex.h"

namespace reaper {
namespace {

struct State {
  platform::os::Mutex mutex;
  platform::os::CondVar changed;
  std::deque<std::function<void()>> tasks GUARDED_BY(mutex);
  bool running GUARDED_BY(mutex) = false;  // a task is being run
  bool started GUARDED_BY(mutex) = false;
};

// Never destroyed: the thread may still be waiting on it while the process exits.
State& Shared() {
  static State* state = new State;
  return *state;
}

void Run() {
  State& s = Shared();
  platform::os::MutexLock lock(s.mutex);
  for (;;) {
    s.changed.Wait(s.mutex, [&]() REQUIRES(s.mutex) { return !s.tasks.empty(); });
    std::function<void()> task = std::move(s.tasks.front());
    s.tasks.pop_front();
    s.running = true;
    // The lock is dropped while the task runs, so Post and WaitIdle are not held up and a task may
    // post another.
    lock.Unlock();
    task();
    // Destroying the task before relocking releases its captures outside the lock, and before
    // WaitIdle can see the reaper idle.
    task = nullptr;
    lock.Lock();
    s.running = false;
    s.changed.NotifyAll();
  }
}

}  // namespace

void Post(std::function<void()> task) {
  State& s = Shared();
  platform::os::MutexLock lock(s.mutex);
  if (!s.started) {
    std::thread(Run).detach();
    s.started = true;
  }
  s.tasks.push_back(std::move(task));
  s.changed.NotifyAll();
}

void WaitIdle() {
  State& s = Shared();
  platform::os::MutexLock lock(s.mutex);
  // The running flag is needed because the queue is already empty while the last task is still
  // running.
  s.changed.Wait(s.mutex, [&]() REQUIRES(s.mutex) { return s.tasks.empty() && !s.running; });
}

}  // namespace reaper
