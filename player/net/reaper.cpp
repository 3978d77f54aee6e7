#include "player/net/reaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace reaper {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> tasks;
  bool running = false;  // a task is being run
  bool started = false;
};

// Never destroyed: the thread may still be waiting on it while the process exits.
State& Shared() {
  static State* state = new State;
  return *state;
}

void Run() {
  State& s = Shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return !s.tasks.empty(); });
    std::function<void()> task = std::move(s.tasks.front());
    s.tasks.pop_front();
    s.running = true;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    s.running = false;
    s.changed.notify_all();
  }
}

}  // namespace

void Post(std::function<void()> task) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.started) {
    std::thread(Run).detach();
    s.started = true;
  }
  s.tasks.push_back(std::move(task));
  s.changed.notify_all();
}

void WaitIdle() {
  State& s = Shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&] { return s.tasks.empty() && !s.running; });
}

}  // namespace reaper
