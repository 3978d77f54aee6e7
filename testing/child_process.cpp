/*
 * Runs a program as a child process with a changed environment, captures its standard output and
 * error through two pipes, and reports how it ended. It also finds an X display name that nothing
 * answers on, and checks a program's no-display message. RunChild builds every argument and
 * environment string before posix_spawn. It then polls both pipes until they close or a deadline
 * passes, kills the child on timeout, and reaps it. ExpectNoDisplayMessage combines UnusedDisplay
 * and RunChild to run a program twice and compare what it prints.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace fakes {

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::optional<std::string>>& env, int timeout_ms) {
  ChildResult result;
  if (argv.empty()) return result;
  // Everything the child needs is made before it starts: a threaded process's fork may only
  // exec.
  std::vector<std::string> entries;
  // Keeps each inherited variable whose name is not a key of `env`; for "PATH=/bin" the name is
  // the text before the first '=', "PATH". Keys mapped to nullopt therefore disappear, and keys
  // with a value are added back below.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) entries.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The strings are copied because posix_spawn takes char*, and data() on the caller's const
  // strings only gives const char*.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int out[2];
  int err[2];
  // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies onto descriptors 1 and 2 lose
  // the flag, so only those reach it.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close now, or the read ends never reach end-of-file after the
  // child exits.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool killed = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // SIGKILL is sent once the deadline passes. After that each poll waits at most 1000 ms, and a
    // round with nothing ready ends the loop even if a pipe is still open.
    if (left <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    const int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 && killed) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Retries when interrupted, so the child is always reaped before the status is read.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed at the deadline is never reported as exited. If it exited anyway, both exited
  // and signal stay at their defaults.
  if (WIFEXITED(status) && !killed) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string UnusedDisplay() {
  // Tries ":9300" through ":9399" and returns the first where no connection can be made. If every
  // one answers, it still returns ":9399".
  for (int n = 9300; n < 9400; ++n) {
    const std::string name = ":" + std::to_string(n);
    // xcb_connect returns a connection object even on failure, and it must be disconnected either
    // way.
    xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!answers) return name;
  }
  return ":9399";
}

void ExpectNoDisplayMessage(const std::string& program_path, const std::string& name,
                            const std::string& private_folder) {
  const std::string display = UnusedDisplay();
  // Two runs: DISPLAY set to the unused display, then DISPLAY removed from the environment.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(display), std::optional<std::string>()}) {
    SCOPED_TRACE(value ? *value : "DISPLAY unset");
    // The Wayland variables are removed and the xcb platform is forced, so only DISPLAY decides
    // which display is tried. The runtime, config and temporary folders all point at
    // `private_folder`.
    const ChildResult run = RunChild({program_path}, {{"DISPLAY", value},
                                                      {"QT_QPA_PLATFORM", "xcb"},
                                                      {"WAYLAND_DISPLAY", std::nullopt},
                                                      {"XDG_SESSION_TYPE", std::nullopt},
                                                      {"XDG_RUNTIME_DIR", private_folder},
                                                      {"XDG_CONFIG_HOME", private_folder},
                                                      {"TMPDIR", private_folder}});
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    // For ":9300" the expected line is "NAME: no display could be opened (DISPLAY=:9300)\n"; with
    // DISPLAY unset it ends "(DISPLAY is unset)\n".
    EXPECT_EQ(run.err, name + ": no display could be opened (" +
                           (value ? "DISPLAY=" + *value : std::string("DISPLAY is unset")) + ")\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace fakes
