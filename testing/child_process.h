// child_process.h
//
// Runs a program as a test's child and collects what it printed and how it ended: for tests of
// what a user sees when starting one of the programs from a terminal. Tests only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

struct ChildResult {
  bool started = false;
  bool exited = false;  // ended by itself through exit; else by a signal (or killed at the end)
  int exit_code = -1;
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] (a path) with the caller's environment changed by `env` (a value sets the
// variable, nullopt removes it) and waits for it to end; after `timeout_ms` it is killed.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::optional<std::string>>& env,
                     int timeout_ms = 30000);

// ":N", a display on which no X server answers here.
std::string UnusedDisplay();

// Starts one of the desktop programs where no display can be opened, once with DISPLAY naming a
// display that no X server serves and once with DISPLAY unset, its folders in `private_folder`,
// and checks as a test that it says so in one line naming the display, "NAME: no display could
// be opened (...)", and ends with status 1.
void ExpectNoDisplayMessage(const std::string& program_path, const std::string& name,
                            const std::string& private_folder);

}  // namespace fakes
