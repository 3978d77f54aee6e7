// thread_check.h
//
// The program's main thread, the one notion of it for the whole project, and "main thread only",
// checked. A program marks its main thread once, right after it made its application object
// (MarkMainThread); a function whose header says it belongs to the main thread starts with
// CHECK_ON_MAIN_THREAD(), which stops the program with the function's name when it is called
// from another thread. Until a thread is marked every thread passes, so code that runs without
// an event loop (tools, plain tests) is not held to it.
//
// The checks are compiled in debug builds and in builds configured with -DTHREAD_CHECKS=ON (the
// test build does so); elsewhere the macro is empty and costs nothing.
//
// Thread-safe.
#pragma once

namespace platform::os {

// Makes the calling thread the program's main thread.
void MarkMainThread();
// Forgets the mark (tests that mark a thread of their own).
void UnmarkMainThreadForTesting();
// True on the marked thread, and on every thread while none is marked: what the checks ask.
bool OnMainThread();
// True on the marked thread only (false everywhere while none is marked): for code that chooses
// what to do by the thread it runs on, e.g. whether to run work at once or hand it over.
bool IsMainThread();
// Reports a check that failed and aborts.
[[noreturn]] void MainThreadCheckFailed(const char* file, int line, const char* function);

}  // namespace platform::os

#if !defined(NDEBUG) || defined(PLATFORM_THREAD_CHECKS)
#define CHECK_ON_MAIN_THREAD()                                                      \
  (::platform::os::OnMainThread()                                                   \
       ? static_cast<void>(0)                                                       \
       : ::platform::os::MainThreadCheckFailed(__FILE__, __LINE__, __func__))
#else
#define CHECK_ON_MAIN_THREAD() static_cast<void>(0)
#endif
