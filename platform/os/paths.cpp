// paths.cpp
#include "platform/os/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/ascii.h"
#include "platform/os/mutex.h"
#include "platform/os/paths_internal.h"

namespace platform::os {
namespace {

platform::os::Mutex g_mutex;
std::string g_program_file_override GUARDED_BY(g_mutex);
std::string g_temp_folder GUARDED_BY(g_mutex);  // the folder handed out last

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}

bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (IsAbsolute(home)) return StripTrailingSlashes(home);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return StripTrailingSlashes(found->pw_dir);
  }
  return "/";
}

// True when `path` is a real folder (not a link) owned by us that nobody else may enter or
// change. A folder of ours that lets others in loses their bits when `tighten` says so.
bool IsPrivateFolder(const std::string& path, bool tighten = true) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // Tightening takes the group's and others' bits away and leaves the owner's as they are: a
  // folder its owner made read-only stays read-only.
  if ((st.st_mode & 077) != 0 && (!tighten || chmod(path.c_str(), st.st_mode & 07700) != 0))
    return false;
  return true;
}

// Creates `path` as a private folder, or accepts it when it already is one.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

// Removes everything inside the open folder `dir_fd` without following links.
bool RemoveContents(int dir_fd, int depth) {
  if (depth > 512) return false;
  int list_fd = dup(dir_fd);
  if (list_fd < 0) return false;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return false;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ok = false;
        continue;
      }
      if (!RemoveContents(child, depth + 1)) ok = false;
      close(child);
      if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    } else if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

namespace internal {

std::string UserDirFromConfig(std::string_view text, std::string_view key,
                              const std::string& home) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // A NUL would cut the path short wherever it is used: another folder. Such a line is broken.
    if (value.find('\0') != std::string_view::npos) continue;
    std::string out;
    if (value.substr(0, 5) == "$HOME") {
      out = home + std::string(value.substr(5));
    } else if (!value.empty() && value[0] == '/') {
      out = std::string(value);
    } else {
      continue;  // only "$HOME/..." and absolute paths are valid in this file
    }
    out = StripTrailingSlashes(out);
    // "$HOME/" alone means the folder is disabled: the caller falls back.
    if (out == home) return {};
    return out;
  }
  return {};
}

std::string MakePrivateTempFolder(const std::string& runtime_dir, const std::string& tmp_dir) {
  const std::string uid = std::to_string(geteuid());
  if (IsAbsolute(runtime_dir) && IsPrivateFolder(StripTrailingSlashes(runtime_dir), false)) {
    std::string folder = StripTrailingSlashes(runtime_dir) + "/zv-" + uid;
    if (MakePrivateFolder(folder)) return folder;
  }
  if (!IsAbsolute(tmp_dir)) return {};
  std::string folder = StripTrailingSlashes(tmp_dir) + "/zv-" + uid;
  if (MakePrivateFolder(folder)) return folder;
  // Somebody else holds the usual name (or it is a link): take a fresh unpredictable one.
  return MakeUniqueFolder(tmp_dir, "zv-" + uid + "-");
}

}  // namespace internal

std::string ProgramFile() {
  {
    platform::os::MutexLock lock(g_mutex);
    if (!g_program_file_override.empty()) return g_program_file_override;
  }
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  // A file replaced or removed while the program runs is reported with this mark; the program
  // keeps the name it was started under.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.ends_with(kDeleted) && access(buffer.c_str(), F_OK) != 0)
    buffer.resize(buffer.size() - kDeleted.size());
  return buffer;
}

std::string ProgramFolder() {
  std::string file = ProgramFile();
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string ProgramName() {
  std::string file = ProgramFile();
  size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void SetProgramFileForTesting(std::string path) {
  platform::os::MutexLock lock(g_mutex);
  g_program_file_override = std::move(path);
}

std::string UserConfigFolder() {
  std::string folder = Env("XDG_CONFIG_HOME");
  // The XDG rules say a relative value is invalid and must be ignored.
  if (!IsAbsolute(folder)) folder = HomeFolder() + "/.config";
  folder = StripTrailingSlashes(folder);
  if (!DirectoryExists(folder)) {
    ForceDirectories(folder);
    chmod(folder.c_str(), 0700);
  }
  return folder;
}

std::string PrivateTempFolder() {
  platform::os::MutexLock lock(g_mutex);
  if (!g_temp_folder.empty() && IsPrivateFolder(g_temp_folder)) return g_temp_folder;
  std::string tmp = Env("TMPDIR");
  if (!IsAbsolute(tmp) || !DirectoryExists(tmp)) tmp = "/tmp";
  g_temp_folder = internal::MakePrivateTempFolder(Env("XDG_RUNTIME_DIR"), tmp);
  return g_temp_folder;
}

std::string MakeFreshPrivateFolder() {
  std::string tmp = Env("TMPDIR");
  if (!IsAbsolute(tmp) || !DirectoryExists(tmp)) tmp = "/tmp";
  return MakeUniqueFolder(tmp, "zv-" + std::to_string(geteuid()) + "-");
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix) {
  if (parent.empty()) return {};
  std::string templ = StripTrailingSlashes(parent) + "/" + prefix + "XXXXXX";
  if (mkdtemp(templ.data()) && IsPrivateFolder(templ)) return templ;
  return {};
}

std::string GetSpecialFolder(SpecialFolder which) {
  const std::string home = HomeFolder();
  auto user_dir = [&](std::string_view key, const std::string& fallback) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (!IsAbsolute(config)) config = home + "/.config";
    auto text = ReadFileBytes(StripTrailingSlashes(config) + "/user-dirs.dirs", 1024 * 1024);
    std::string dir = text ? internal::UserDirFromConfig(*text, key, home) : std::string();
    return dir.empty() ? fallback : dir;
  };
  switch (which) {
    case SpecialFolder::kAppData:
      return UserConfigFolder();
    case SpecialFolder::kPersonal:
      return user_dir("XDG_DOCUMENTS_DIR", home);
    case SpecialFolder::kDesktop:
      return user_dir("XDG_DESKTOP_DIR", home + "/Desktop");
    case SpecialFolder::kSystem:
    case SpecialFolder::kProgramFiles:
      return "/usr/lib";
  }
  return home;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (name.empty()) return out;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> FindCaseInsensitive(std::string_view base, std::string_view relative,
                                               PathKind kind) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t end = relative.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view name = relative.substr(pos, end - pos);
    if (name.empty() || name == ".." || name.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (name != ".") names.push_back(name);
    pos = end + 1;
  }
  std::string path(base.empty() ? std::string_view(".") : base);
  if (!DirectoryExists(path)) return std::nullopt;
  auto fits = [kind](const struct stat& st, bool last) {
    if (!last || kind == PathKind::kFolder) return S_ISDIR(st.st_mode);
    return kind == PathKind::kAny || S_ISREG(st.st_mode);
  };
  if (names.empty() && kind == PathKind::kFile) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::string exact = JoinPath(path, names[i]);
    struct stat st;
    if (stat(exact.c_str(), &st) == 0 && fits(st, last)) {
      path = exact;
      continue;
    }
    // Several names may differ only in case; take the first in byte order so the answer
    // does not depend on the order the folder lists them in.
    DIR* dir = opendir(path.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> matches;
    while (struct dirent* e = readdir(dir)) {
      if (EqualsIgnoreCase(e->d_name, names[i])) matches.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(matches.begin(), matches.end());
    bool found = false;
    for (const std::string& m : matches) {
      std::string candidate = JoinPath(path, m);
      if (stat(candidate.c_str(), &st) == 0 && fits(st, last)) {
        path = candidate;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      return false;
    }
    pos = end + 1;
  }
  return DirectoryExists(path);
}

bool RemoveDirectoryTree(const std::string& path) {
  struct stat st;
  if (path.empty()) return false;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 || errno == ENOENT;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  RemoveContents(fd, 0);
  close(fd);
  return rmdir(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> ReadFileBytes(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK so that a FIFO in place of the file cannot hang us; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out.size() + static_cast<size_t>(n) > max_bytes) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

namespace {

// The file that `path` names once the symbolic links at its end are followed: a link is
// written through to its target and stays a link, as an editor saving through it does. A
// relative target is taken from the link's folder; a target that is missing is the file to
// create. nullopt for a loop or a link that cannot be read.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return std::nullopt;
}

}  // namespace

bool MayReplaceFile(const std::string& path) {
  if (path.empty()) return false;
  const std::optional<std::string> file = FollowLinks(path);
  if (!file || file->empty()) return false;
  // No write bit for anyone, on the file or on the folder that the rename would change, is
  // somebody's word that it stays as it is; root, whose rights pass over modes, keeps to it too.
  struct stat st;
  if (stat(file->c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;
  const size_t slash = file->rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : file->substr(0, slash);
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) {
    return false;
  }
  // Otherwise the effective user's rights, as an open for writing would check them.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

bool WriteFileAtomically(const std::string& link_or_path, std::string_view bytes) {
  if (link_or_path.empty() || link_or_path.back() == '/') return false;
  const std::optional<std::string> resolved = FollowLinks(link_or_path);
  if (!resolved || resolved->empty() || resolved->back() == '/') return false;
  const std::string& path = *resolved;
  // The rename needs only the folder's leave; a file made read-only keeps every byte.
  if (!MayReplaceFile(path)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Keep the mode of the file we replace; a new one gets the usual 0644.
  struct stat st;
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace platform::os
