// xvfb.h
//
// A private X server for tests that need real X11 windows: Xvfb on a display number that nothing
// else uses (no socket file, no lock file, no server on its abstract name in this network
// namespace), no TCP listener, ended by its process id when the fixture goes. Start() sets
// DISPLAY for the process. The server ends with the test process too, however that ends.
// Xvfb's own choice (-displayfd alone) is not enough: it asks only the abstract name, and in a
// network namespace of its own, or beside a server with no abstract name, it takes a desktop's
// display number and replaces that desktop's socket file. Tests only.
#pragma once

#include <sys/types.h>

#include <string>

namespace fakes {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server and waits until it serves; false (with `error`) when it cannot.
  // `screen` is the screen's size and depth as Xvfb takes it.
  bool Start(std::string& error, const std::string& screen = "640x480x24");
  // The server's process id, once started.
  pid_t pid() const { return pid_; }
  // ":N", once started.
  const std::string& display() const { return display_; }

 private:
  enum class Try { kServing, kTaken, kFailed };
  // Starts a server on display `number`: kServing when it serves there, kTaken when it ended
  // without (another server has that display), kFailed (with `error`) when none can start.
  Try TryDisplay(const std::string& number, const std::string& screen, std::string& error);

  pid_t pid_ = -1;
  std::string display_;
};

// Starts the program argv[0] (found on PATH) as a test's server: its standard output and error
// go to `output_fd` (to /dev/null when -1), `keep_fd` (when not -1) stays open in it, it gets
// `envp` (when not null) as its whole environment, else the caller's, and it gets SIGTERM when
// the calling process ends (the calling thread must live as long as the server). Returns its
// process id, -1 when the fork failed.
pid_t SpawnServer(const char* const argv[], int keep_fd = -1, int output_fd = -1,
                  const char* const envp[] = nullptr);

}  // namespace fakes
