// main_thread.h
//
// The desktop programs' main thread: the one that runs the Qt event loop and owns every form
// (platform::os::IsMainThread tells whether the caller is on it: the program marks it).
// Worker threads hand work to it with RunOnMainThread (waits until the work has run, as the
// form library's Synchronize does) or PostToMainThread (returns at once). Long waits on the
// main thread keep the loop turning with ProcessMessages.
//
// Shutdown: once BeginShutdown() ran (it runs by itself when the application is about to quit
// or is destroyed), every waiting and every later RunOnMainThread returns false without running
// its work, so a worker that the main thread is about to join never hangs in it.
//
// The dispatch functions are thread-safe; the cursor functions belong to the main thread.
#pragma once

#include <functional>

#include "platform/net/udp_listener.h"
#include "platform/ui/component.h"

namespace platform::ui {

// Runs `work` on the main thread and returns when it has run; inline when called there. Returns
// false, without running it, when there is no application or it is shutting down. An exception
// thrown by `work` reaches the caller.
bool RunOnMainThread(std::function<void()> work);
// Queues `work` for the main thread. False (dropped) during shutdown or without application.
bool PostToMainThread(std::function<void()> work);
// Handles the events that are waiting (the form library's Application.ProcessMessages).
void ProcessMessages();

void BeginShutdown();
bool ShuttingDown();
void ResetShutdownForTesting();

// The cursor of the whole application (the form library's Screen.Cursor): crHourGlass shows the
// busy cursor, crDefault removes it.
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();

// Shows the busy cursor for a scope and restores the cursor that was there before.
class BusyCursor {
 public:
  BusyCursor() : previous_(ScreenCursor()) { SetScreenCursor(TCursor::crHourGlass); }
  ~BusyCursor() { SetScreenCursor(previous_); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  TCursor previous_;
};

// The main-thread hook of platform/net (UDP listeners) over RunOnMainThread.
class QtMainThreadHook : public platform::net::MainThreadHook {
 public:
  bool RunOnMainThread(std::function<void()> work) override {
    return platform::ui::RunOnMainThread(std::move(work));
  }
  // Lets a listener stopped on the main thread drop a delivery that is still queued.
  bool PostToMainThread(std::function<void()> work) override {
    return platform::ui::PostToMainThread(std::move(work));
  }
};

}  // namespace platform::ui
