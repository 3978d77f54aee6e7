// shell.h
//
// Starting other programs: opening a URL or file with the desktop's program (xdg-open),
// running a program with arguments, and running one to read what it prints. Always an
// argument vector through posix_spawn, never a shell string, so no text from a file or a
// camera can become a command. Children are reaped in the background; only
// RunProgramForOutput waits for its program.
//
// Tests install a launcher that records the argument vectors in place of spawning.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::os {

// Opens `target` (a URL or a file path) with the desktop's program. True when it was started.
bool OpenWithDesktop(const std::string& target);
// Opens the file at `path` with the desktop's program for its type (xdg-mime's default
// application, run from its desktop entry's Exec line) and hands `arguments` on after the file.
// Without arguments, or when the desktop names no program for the type, the same as
// OpenWithDesktop: the arguments then go nowhere. True when a program was started.
bool OpenFileWithDesktop(const std::string& path, const std::vector<std::string>& arguments);
// The command line of a desktop entry's Exec value for one file: quoting and escapes
// undone, %f %F %u %U replaced by `path` (appended when none is there), %% by %, the other
// field codes dropped. Empty when the value has no program or its quoting is broken.
std::vector<std::string> DesktopExecCommand(const std::string& exec, const std::string& path);
// Starts argv[0] (looked up in PATH when it holds no "/") with the given arguments.
bool StartProgram(const std::vector<std::string>& argv);

// Runs argv[0] (looked up in PATH) with its output read back, and waits for it to end. True
// when it ran and ended by itself (not found, not runnable or killed: false); `output` holds
// what it printed (at most kMaxProgramOutput bytes) and `exit_code` its exit status. Not
// replaced by the test launcher.
inline constexpr size_t kMaxProgramOutput = 64 * 1024;
bool RunProgramForOutput(const std::vector<std::string>& argv, std::string* output,
                         int* exit_code = nullptr);

// Whether `path` is a program this system runs by itself: a regular file we may execute that
// starts as an ELF object or a "#!" script. (Every file on a CD may carry the execute bit.)
bool IsNativeProgram(const std::string& path);

// Replaces the spawning step for both calls above; an empty function restores it.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
void SetLauncherForTesting(Launcher launcher);

}  // namespace platform::os
