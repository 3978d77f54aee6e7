/*
 * Implements the folder, file-listing, text-splitting and HTTP helpers on top of POSIX calls and
 * the platform layer. Folder queries come from platform::os and get a trailing "/" through
 * WithSlash. DeleteDirectory and FindFiles walk folders through file descriptors: EntryNames lists
 * each folder in sorted order, and DeleteContents or FindFilesIn then recurse into each
 * sub-folder. FindFiles splits its masks with SplitString, tests each name with MatchesMask and
 * tags every hit with PackedDateTime of its modification time. UrlExists and HttpGet both build
 * their request through WinInetStyleRequest, which adds BasicAuthorization when asked; no state is
 * kept between calls.
 */
#include "foundation/tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "foundation/base64.h"
#include "platform/net/http_client.h"
#include "platform/os/paths.h"

namespace Tools {

// Passes platform::os::ProgramFile through unchanged.
std::string ModuleFileName() { return platform::os::ProgramFile(); }

}  // namespace Tools

namespace {

// Only non-empty text that does not already end in "/" gains one. So "" stays "", which callers
// read as "no folder", and "/tmp" becomes "/tmp/".
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Keeps at least one character, so "/" stays the root instead of becoming empty, and "/a//"
// becomes "/a".
std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Only A..Z are lowered and other bytes pass through, so mask matching ignores case just for ASCII
// letters; 'Q' (81) becomes 'q' (113).
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Entry names of an open folder other than "." and "..", sorted so listings are repeatable.
std::vector<std::string> EntryNames(int dir_fd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it. Handing it a duplicate
  // keeps the caller's dir_fd open for its later fstatat, openat and unlinkat calls.
  const int fd = dup(dir_fd);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // When fdopendir fails nothing owns the duplicate, so it is closed here.
    close(fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  // readdir order depends on the file system; sorting fixes the order of FindFiles' results and of
  // deletions.
  std::sort(names.begin(), names.end());
  return names;
}

int OpenFolderNoFollow(int parent_fd, const std::string& name) {
  // O_NOFOLLOW makes the open fail if the name is now a symbolic link, so DeleteContents never
  // descends through a link into another tree.
  return openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Deletes what lies in the folder `dir_fd`; links are unlinked, never followed.
void DeleteContents(int dir_fd) {
  for (const std::string& name : EntryNames(dir_fd)) {
    struct stat st {};
    // An entry that vanished or cannot be stat-ed is skipped, and the rest of the folder is still
    // handled.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      // Files and symbolic links alike are unlinked; for a link only the link itself goes.
      unlinkat(dir_fd, name.c_str(), 0);
      continue;
    }
    // A folder without owner access cannot be emptied: give it back, as the delete of a
    // read-only entry clears its read-only mark first.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
      // Keeps every existing permission bit, including setuid, setgid and sticky (07777), and adds
      // owner read, write and search, which listing and unlinking inside need.
      fchmodat(dir_fd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
    }
    const int sub_fd = OpenFolderNoFollow(dir_fd, name);
    if (sub_fd >= 0) {
      DeleteContents(sub_fd);
      close(sub_fd);
    }
    // Runs after the contents are gone; if anything stayed inside, this fails silently and the
    // folder stays too.
    unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Collects the folder's files first and then appends matches mask by mask. With "*.txt;*.l*" every
// .txt file of a folder precedes its .l* files, and a file matching two masks is appended twice
// unless no_dup is set.
void FindFilesIn(TTaggedStrings& list, const std::string& dir,
                 const std::vector<std::string>& masks, bool recurse,
                 const std::function<bool()>& callback, bool no_dup) {
  // dir always ends in "/" here, as FindFiles and the recursion both pass it so; the joins dir +
  // name below rely on that.
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  const std::vector<std::string> names = EntryNames(dir_fd);
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, int32_t>> files;
  for (const std::string& name : names) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW this stat follows links, so a link to a regular file is listed
    // like that file.
    if (fstatat(dir_fd, name.c_str(), &st, 0) != 0) continue;  // dangling link
    if (S_ISDIR(st.st_mode)) {
      struct stat lst {};
      // Sub-folders reached through a link are not descended into: a link loop never ends.
      if (fstatat(dir_fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(lst.st_mode)) {
        folders.push_back(name);
      }
    } else if (S_ISREG(st.st_mode)) {
      // Only the seconds of the modification time matter, and PackedDateTime halves them further.
      files.emplace_back(name, TTools::PackedDateTime(st.st_mtim.tv_sec));
    }
  }
  // Closed before any recursion, so open descriptors do not pile up with folder depth.
  close(dir_fd);

  for (const std::string& mask : masks) {
    for (const auto& [name, tag] : files) {
      if (!TTools::MatchesMask(name, mask)) continue;
      std::string path = dir + name;
      // Names that differ in case are different files here, so duplicates compare exactly.
      if (no_dup && std::any_of(list.begin(), list.end(),
                                [&](const TStringItem& item) { return item.Text == path; })) {
        continue;
      }
      list.push_back({std::move(path), tag});
    }
  }
  if (!recurse) return;
  // The callback is asked once, after this folder's files are appended; false stops the descent
  // but keeps what was found.
  if (callback && !callback()) return;
  for (const std::string& folder : folders) {
    // Deeper levels get no callback and always no_dup true, whatever the caller passed.
    FindFilesIn(list, dir + folder + "/", masks, true, nullptr, true);
  }
}

}  // namespace

std::string TTools::GetAppDir() { return WithSlash(platform::os::ProgramFolder()); }

std::string TTools::GetTempDir() { return WithSlash(platform::os::PrivateTempFolder()); }

// APPDATA and LOCAL_APPDATA map to one platform folder, as do DESKTOP and DESKTOPDIRECTORY.
std::string TTools::GetSpecialFolder(int CSIDL, bool Create) {
  using platform::os::SpecialFolder;
  SpecialFolder which;
  switch (CSIDL) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
      which = SpecialFolder::kAppData;
      break;
    case CSIDL_PERSONAL:
      which = SpecialFolder::kPersonal;
      break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      which = SpecialFolder::kDesktop;
      break;
    case CSIDL_SYSTEM:
      which = SpecialFolder::kSystem;
      break;
    case CSIDL_PROGRAM_FILES:
      which = SpecialFolder::kProgramFiles;
      break;
    default:
      // Any other identifier, e.g. 0x0002, yields an empty path.
      return {};
  }
  std::string path = platform::os::GetSpecialFolder(which);
  if (path.empty()) return {};
  // The folder is made when missing; one that cannot be had is no folder at all.
  if (!platform::os::DirectoryExists(path) && !platform::os::ForceDirectories(path)) return {};
  path = WithSlash(path);
  if (Create) ForceDirectories(path);
  return path;
}

// Passes false so only the special folder itself is ensured here; the program's sub-folder is made
// only with Create. A special folder "/x/" and program name "quorvin" give "/x/quorvin/".
std::string TTools::GetSpecialAppFolder(int CSIDL, bool Create) {
  std::string folder = GetSpecialFolder(CSIDL, false);
  if (folder.empty()) return folder;
  folder = WithSlash(folder + platform::os::ProgramName());
  if (Create) ForceDirectories(folder);
  return folder;
}

bool TTools::ForceDirectories(const std::string& Dir) {
  // An existing folder returns at once; otherwise the platform call gets the path without trailing
  // slashes.
  if (Dir.empty() || platform::os::DirectoryExists(Dir)) return true;
  return platform::os::ForceDirectories(WithoutSlash(Dir));
}

bool TTools::DeleteDirectory(const std::string& Dir, bool RemoveRoot) {
  if (Dir.empty()) return true;
  const std::string root = WithoutSlash(Dir);
  struct stat st {};
  // lstat, not stat, so a root that is a link is judged as a link; a path that does not exist
  // counts as already deleted.
  if (lstat(root.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW refuses the open if the root was swapped for a link after the lstat above.
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      DeleteContents(fd);
      close(fd);
    }
    if (RemoveRoot) rmdir(root.c_str());
  } else if (RemoveRoot && S_ISLNK(st.st_mode)) {
    unlink(root.c_str());  // the link goes; what it points at stays
  }
  return true;
}

void TTools::FindFiles(TTaggedStrings& List, const std::string& Dir, std::string_view Masks,
                       bool Recurse, const std::function<bool()>& Callback, bool NoDup) {
  if (Dir.empty()) return;
  std::vector<std::string> masks;
  // The separator is ";" whenever one is present, else "|". So "*.len|*.l*" splits on "|", but
  // "*.a;*.b|*.c" gives "*.a" and "*.b|*.c", the second matched with a literal "|".
  SplitString(Masks, Masks.find(';') != std::string_view::npos ? ";" : "|", masks);
  FindFilesIn(List, WithSlash(Dir), masks, Recurse, Callback, NoDup);
}

void TTools::SplitString(std::string_view Text, std::string_view Sep,
                         std::vector<std::string>& List) {
  // Empty text or separator yields exactly one item, the text itself.
  if (Text.empty() || Sep.empty()) {
    List.emplace_back(Text);
    return;
  }
  size_t start = 0;
  // "a;;b" with ";" gives "a", "", "b"; a trailing separator leaves a trailing empty item.
  for (size_t pos; (pos = Text.find(Sep, start)) != std::string_view::npos;
       start = pos + Sep.size()) {
    List.emplace_back(Text.substr(start, pos - start));
  }
  List.emplace_back(Text.substr(start));
}

std::string TTools::BasicAuthorization(const std::string& User, const std::string& Pwd) {
  // The encoder breaks lines every 76 characters; a header value must stay on one line.
  std::string encoded = Base64::EncodeBase64(User + ":" + Pwd);
  std::erase(encoded, '\r');
  std::erase(encoded, '\n');
  return "Basic " + encoded;
}

namespace {

// Both time-outs get the same value, with negatives clamped to 0. The two no-cache headers ask
// caches on the way for a fresh answer.
platform::net::HttpRequest WinInetStyleRequest(const std::string& url, int timeout, bool with_auth,
                                               const std::string& user, const std::string& pwd) {
  platform::net::HttpRequest request;
  request.url = url;
  request.connect_timeout_ms = std::max(0, timeout);
  request.total_timeout_ms = std::max(0, timeout);
  request.user_agent = "RoRA";
  request.headers.emplace_back("Cache-Control", "no-cache");  // always from the server
  request.headers.emplace_back("Pragma", "no-cache");
  if (with_auth) {
    request.headers.emplace_back("Authorization", TTools::BasicAuthorization(user, pwd));
  }
  return request;
}

}  // namespace

bool TTools::UrlExists(const std::string& Url, int Timeout, const std::string& User,
                       const std::string& Pwd) {
  try {
    platform::net::HttpRequest request =
        WinInetStyleRequest(Url, Timeout, !User.empty() || !Pwd.empty(), User, Pwd);
    request.headers_only = true;  // an answer's head is enough: the body is never awaited
    // Any answer counts, so a 404 still means the URL exists.
    return platform::net::HttpClient::Get(request).transferred;
  } catch (...) {
    return false;
  }
}

bool TTools::HttpGet(const std::string& Url, std::string& Content, int Timeout,
                     const std::string& User, const std::string& Pwd, int* Status,
                     const std::atomic<bool>* Cancel) {
  // Outputs are reset first, so every early return leaves Content empty and Status 0.
  Content.clear();
  if (Status) *Status = 0;
  try {
    platform::net::HttpRequest request =
        WinInetStyleRequest(Url, Timeout, !User.empty() && !Pwd.empty(), User, Pwd);
    request.max_body_bytes = kHttpGetCap;
    request.cancel = Cancel;
    platform::net::HttpResponse response = platform::net::HttpClient::Get(request);
    if (!response.transferred) return false;
    // Set only once an answer has come; a failed transfer keeps the 0 set above.
    if (Status) *Status = static_cast<int>(response.status);
    // Callers treat the answer as text: it ends at its first NUL.
    const size_t nul = response.body.find('\0');
    // A body "ab\0cd" becomes "ab".
    if (nul != std::string::npos) response.body.resize(nul);
    Content = std::move(response.body);
    return true;
  } catch (...) {
    Content.clear();
    return false;
  }
}

std::string TTools::UrlEncode(std::string_view Value) {
  return platform::net::PercentEncode(Value);
}

bool TTools::MatchesMask(std::string_view Name, std::string_view Mask) {
  if (Mask == "*.*" || Mask == "*") return true;
  // Iterative wildcard match with backtracking to the last "*".
  size_t n = 0, m = 0, star = std::string_view::npos, resume = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == '?' || LowerAscii(Mask[m]) == LowerAscii(Name[n]))) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

int32_t TTools::PackedDateTime(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  // A failed conversion yields 0, the same as a year out of range.
  if (localtime_r(&t, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;  // outside what the packed form can hold
  // High half: years since 1980 in 7 bits, month in 4 and day in 5; low half: hour in 5, minute in
  // 6 and seconds/2 in 5. 2024-03-15 10:30:46 gives date 22639 and time 21463, so the result is
  // 1483690967.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  // From 2044 on the year field sets the top bit, and the tag reads as negative.
  return static_cast<int32_t>((date << 16) | time);
}
