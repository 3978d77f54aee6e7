#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace fakes {

pid_t SpawnServer(const char* const argv[], int keep_fd, int output_fd, const char* const envp[]) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A test process that dies (a crash, a time-out's kill) runs no destructor: the server must
  // not outlive it, holding what the test process held open.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);  // the parent died before the call above
  if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
  const int out_fd = output_fd >= 0 ? output_fd : ::open("/dev/null", O_WRONLY);
  if (out_fd >= 0) {
    ::dup2(out_fd, 1);
    ::dup2(out_fd, 2);
  }
  if (envp)
    ::execvpe(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
  else
    ::execvp(argv[0], const_cast<char* const*>(argv));
  ::_exit(127);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool Xvfb::Start(std::string& error, const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "pipe";
    return false;
  }
  // Built before fork: the child only calls async-signal-safe functions.
  const std::string fd_text = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb",         "-displayfd", fd_text.c_str(), "-screen",  "0",
                        screen.c_str(), "-nolisten",  "tcp",           "-noreset", nullptr};
  pid_ = SpawnServer(argv, fds[1]);  // the write end stays open in Xvfb
  if (pid_ < 0) {
    error = "fork";
    return false;
  }
  ::close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    error = "Xvfb did not start";
    return false;
  }
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

}  // namespace fakes
