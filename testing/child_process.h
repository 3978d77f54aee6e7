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

}  // namespace fakes
