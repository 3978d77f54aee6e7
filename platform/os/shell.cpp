// shell.cpp
#include "platform/os/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/os/mutex.h"

extern char** environ;

namespace platform::os {
namespace {

platform::os::Mutex g_mutex;
Launcher g_launcher GUARDED_BY(g_mutex);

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
    platform::os::MutexLock lock(g_mutex);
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

std::vector<std::string> DesktopExecCommand(const std::string& exec, const std::string& path) {
  // The value's own escapes first (\s, \n, \t, \r, \\), then the command line's quoting.
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      value += exec[i];
      continue;
    }
    const char c = exec[++i];
    value += c == 's'    ? std::string(" ")
             : c == 'n'  ? std::string("\n")
             : c == 't'  ? std::string("\t")
             : c == 'r'  ? std::string("\r")
             : c == '\\' ? std::string("\\")
                         : std::string("\\") + c;
  }
  std::vector<std::string> words;
  std::vector<bool> quoted;
  std::string word;
  bool in_word = false, in_quotes = false, was_quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
      } else if (c == '\\' && i + 1 < value.size() && std::strchr("\"`$\\", value[i + 1])) {
        word += value[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) {
        words.push_back(word);
        quoted.push_back(was_quoted);
      }
      word.clear();
      in_word = was_quoted = false;
    } else if (c == '"') {
      in_quotes = in_word = was_quoted = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_quotes) return {};
  if (in_word) {
    words.push_back(word);
    quoted.push_back(was_quoted);
  }

  std::vector<std::string> argv;
  bool file_given = false;
  for (size_t w = 0; w < words.size(); ++w) {
    if (quoted[w]) {
      // No field code inside quotes (the file's name never becomes part of a command text
      // there); only %% stands for %.
      std::string out;
      for (size_t i = 0; i < words[w].size(); ++i) {
        out += words[w][i];
        if (words[w][i] == '%' && i + 1 < words[w].size() && words[w][i + 1] == '%') ++i;
      }
      argv.push_back(out);
      continue;
    }
    const std::string& text = words[w];
    if (text == "%f" || text == "%F" || text == "%u" || text == "%U") {
      if (!file_given) argv.push_back(path);
      file_given = true;
      continue;
    }
    std::string out;
    bool dropped = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%' || i + 1 == text.size()) {
        out += text[i];
      } else if (text[i + 1] == '%') {
        out += '%';
        ++i;
      } else {
        ++i;  // %i, %c, %k and the deprecated codes: dropped with their word when alone
        dropped = true;
      }
    }
    if (!out.empty() || !dropped) argv.push_back(out);
  }
  if (argv.empty() || argv[0].empty()) return {};
  if (!file_given) argv.push_back(path);
  return argv;
}

namespace {

// The Exec value of the desktop entry `id` ("viewer.desktop"), found where the desktop looks:
// $XDG_DATA_HOME/applications, then each folder of $XDG_DATA_DIRS.
std::string DesktopEntryExec(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos)
    return "";
  std::vector<std::string> folders;
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (data_home && *data_home)
    folders.push_back(data_home);
  else if (home && *home)
    folders.push_back(std::string(home) + "/.local/share");
  const char* data_dirs = getenv("XDG_DATA_DIRS");
  std::string dirs = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    std::ifstream file(folder + "/applications/" + id);
    if (!file) continue;
    std::string line;
    bool in_entry = false;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') {
        in_entry = line == "[Desktop Entry]";
        continue;
      }
      if (!in_entry) continue;
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (key != "Exec") continue;
      size_t v = eq + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    return "";  // the first entry found is the one that counts
  }
  return "";
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

bool OpenFileWithDesktop(const std::string& path, const std::vector<std::string>& arguments) {
  if (path.empty()) return false;
  // A path that starts with "-" would read as an option.
  const std::string file = path[0] == '-' ? "./" + path : path;
  if (arguments.empty()) return OpenWithDesktop(file);
  std::string type, id;
  std::vector<std::string> argv;
  if (RunProgramForOutput({"xdg-mime", "query", "filetype", file}, &type)) type = FirstLine(type);
  if (!type.empty() && RunProgramForOutput({"xdg-mime", "query", "default", type}, &id))
    argv = DesktopExecCommand(DesktopEntryExec(FirstLine(id)), file);
  if (argv.empty()) return OpenWithDesktop(file);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Launch(argv);
}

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
  platform::os::MutexLock lock(g_mutex);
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
