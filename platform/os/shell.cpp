// shell.cpp
#include "platform/os/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform::os {
namespace {

std::mutex g_mutex;
Launcher g_launcher;  // guarded by g_mutex

// Starts `args` with `actions` (may be null); the child's id, or -1.
pid_t SpawnChild(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked, whatever this
  // process set up for its own threads.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

bool Spawn(const std::vector<std::string>& args) {
  const pid_t pid = SpawnChild(args, nullptr);
  if (pid < 0) return false;

  // Reap the child in the background so it never lingers as a zombie. When SIGCHLD is
  // ignored the kernel reaps it and waitpid ends with ECHILD, which is fine too.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool Launch(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  Launcher launcher;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    launcher = g_launcher;
  }
  return launcher ? launcher(argv) : Spawn(argv);
}

}  // namespace

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  // A target that starts with "-" would read as an option of the opener.
  std::string arg = target[0] == '-' ? "./" + target : target;
  return Launch({"xdg-open", arg});
}

bool StartProgram(const std::vector<std::string>& argv) { return Launch(argv); }

bool RunProgramForOutput(const std::vector<std::string>& argv, std::string* output,
                         int* exit_code) {
  output->clear();
  if (exit_code) *exit_code = -1;
  if (argv.empty() || argv[0].empty()) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const pid_t pid = SpawnChild(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Whatever a program prints beyond the limit is read and dropped, so it never blocks.
    if (output->size() < kMaxProgramOutput)
      output->append(
          buffer, std::min<size_t>(static_cast<size_t>(got), kMaxProgramOutput - output->size()));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // posix_spawnp reports a program it cannot find or run as its child's exit status 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return false;
  if (exit_code) *exit_code = WEXITSTATUS(status);
  return true;
}

void SetLauncherForTesting(Launcher launcher) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_launcher = std::move(launcher);
}

bool IsNativeProgram(const std::string& path) {
  if (path.empty() || access(path.c_str(), X_OK) != 0) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  char head[4] = {};
  ssize_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = read(fd, head, sizeof head);
  close(fd);
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && std::memcmp(head,
                                 "\x7F"
                                 "ELF",
                                 4) == 0;
}

}  // namespace platform::os
