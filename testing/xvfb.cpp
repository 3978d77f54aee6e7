#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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

namespace {

// Display numbers the fixture tries, well above those that desktops and people pick.
constexpr int kFirstDisplay = 100;
constexpr int kLastDisplay = 999;
// Servers that may fail in a row (another test took the same number first) before giving up.
constexpr int kMostFailedTries = 20;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// True when an X server of this network namespace listens on display `number`'s abstract name.
bool AbstractNameBound(const std::string& number) {
  std::ifstream in("/proc/net/unix");
  const std::string name = " @/tmp/.X11-unix/X" + number;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0)
      return true;
  }
  return false;
}

// True when nothing of display `number` is there: another server's socket file or lock file,
// whichever namespace it runs in, or its abstract name in ours.
bool DisplayUnused(const std::string& number) {
  return !Exists("/tmp/.X11-unix/X" + number) && !Exists("/tmp/.X" + number + "-lock") &&
         !AbstractNameBound(number);
}

}  // namespace

bool Xvfb::Start(std::string& error, const std::string& screen) {
  int failed = 0;
  for (int n = kFirstDisplay; n <= kLastDisplay && failed < kMostFailedTries; ++n) {
    const std::string number = std::to_string(n);
    if (!DisplayUnused(number)) continue;
    switch (TryDisplay(number, screen, error)) {
      case Try::kServing:
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        return true;
      case Try::kTaken:  // another server took it in between: its abstract name stopped ours
        ++failed;
        break;
      case Try::kFailed:
        return false;
    }
  }
  error = "Xvfb did not start on any free display";
  return false;
}

Xvfb::Try Xvfb::TryDisplay(const std::string& number, const std::string& screen,
                           std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "pipe";
    return Try::kFailed;
  }
  // Built before fork: the child only calls async-signal-safe functions. -displayfd says when
  // it serves; with the number given it takes that one or none.
  const std::string display = ":" + number;
  const std::string fd_text = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", display.c_str(), "-displayfd", fd_text.c_str(), "-screen",
                        "0",    screen.c_str(),  "-nolisten",  "tcp",           "-noreset",
                        nullptr};
  const pid_t pid = SpawnServer(argv, fds[1]);  // the write end stays open in Xvfb
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    error = "fork";
    return Try::kFailed;
  }
  // Xvfb writes its display number once it accepts clients, and closes the pipe if it ends.
  std::string reported;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported += c;
  }
  ::close(fds[0]);
  if (reported == number) {
    pid_ = pid;
    return Try::kServing;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    error = "Xvfb could not be run";
    return Try::kFailed;
  }
  return Try::kTaken;
}

}  // namespace fakes
