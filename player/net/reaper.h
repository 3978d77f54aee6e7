// reaper.h
//
// The library's reaper: one thread that runs final releases which cannot run where they were
// asked for, such as a device destroyed from inside one of its own callbacks (its destructor
// waits for the very thread the callback runs on). Tasks run in the order posted.
//
// The thread starts with the first task and lives as long as the process. Thread-safe.
#pragma once

#include <functional>

namespace reaper {

// Runs `task` on the reaper thread, after the tasks posted before it.
void Post(std::function<void()> task);

// Waits until every task posted so far has run.
void WaitIdle();

}  // namespace reaper
