// main_thread_hook.h
//
// How the network layer reaches the program's main thread: the wizard plugs in its Qt loop,
// tests a simple stand-in (testing/main_thread_hooks.h).
#pragma once

#include <functional>

namespace platform::net {

// Runs work on the program's main thread.
class MainThreadHook {
 public:
  virtual ~MainThreadHook() = default;
  // Runs `work` on the main thread and returns when it has run; runs it inline when called on
  // the main thread. Returns false, without running it, when the main thread is shutting down.
  virtual bool RunOnMainThread(std::function<void()> work) = 0;
  // Queues `work` to run on the main thread later and returns at once. Returns false, without
  // queuing it, when the main thread is shutting down or the hook cannot queue (the default).
  virtual bool PostToMainThread(std::function<void()> work) {
    (void)work;
    return false;
  }
};

}  // namespace platform::net
