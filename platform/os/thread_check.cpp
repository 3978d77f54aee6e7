#include "platform/os/thread_check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::os {
namespace {

// std::thread::id has no atomic form that is lock-free everywhere; a marked flag beside it
// keeps the common unmarked case to one load.
std::atomic<bool> g_marked{false};
std::atomic<std::thread::id> g_main{};

}  // namespace

void MarkMainThread() {
  g_main.store(std::this_thread::get_id());
  g_marked.store(true);
}

void UnmarkMainThreadForTesting() { g_marked.store(false); }

bool OnMainThread() {
  if (!g_marked.load()) return true;
  return g_main.load() == std::this_thread::get_id();
}

bool IsMainThread() { return g_marked.load() && g_main.load() == std::this_thread::get_id(); }

void MainThreadCheckFailed(const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s runs on the main thread only, and was called from another\n",
               file, line, function);
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform::os
