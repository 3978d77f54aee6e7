// shell.h
//
// Starting other programs: opening a URL or file with the desktop's program (xdg-open) and
// running a program with arguments. Always an argument vector through posix_spawn, never a
// shell string, so no text from a file or a camera can become a command. Children are reaped
// in the background; the calls do not wait for them to end.
//
// Tests install a launcher that records the argument vectors in place of spawning.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::os {

// Opens `target` (a URL or a file path) with the desktop's program. True when it was started.
bool OpenWithDesktop(const std::string& target);
// Starts argv[0] (looked up in PATH when it holds no "/") with the given arguments.
bool StartProgram(const std::vector<std::string>& argv);

// Whether `path` is a program this system runs by itself: a regular file we may execute that
// starts as an ELF object or a "#!" script. (Every file on a CD may carry the execute bit.)
bool IsNativeProgram(const std::string& path);

// Replaces the spawning step for both calls above; an empty function restores it.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
void SetLauncherForTesting(Launcher launcher);

}  // namespace platform::os
