// disk_space_watcher.cpp
#include "player/media/disk_space_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "platform/os/mutex.h"

namespace {

// Day folders hold device folders holding files; anything deeper than this is not ours.
constexpr int kMaxDepth = 16;

// Created on first use and shared by every mark and every watcher in the process. It guards the
// multiset below.
platform::os::Mutex& MarksMutex() {
  static platform::os::Mutex m;
  return m;
}
// This is a multiset so that two marks on one folder each add an entry. Destroying one mark leaves
// the folder marked while the other mark lives.
std::multiset<std::pair<dev_t, ino_t>>& Marks() {
  static std::multiset<std::pair<dev_t, ino_t>> marks;
  return marks;
}

// A name passes only when it is exactly eight characters long and every character is a digit.
// "2025010", "notes" and an empty name all fail.
bool IsDayFolderName(const char* name) {
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    if (!std::isdigit(static_cast<unsigned char>(name[n]))) return false;
  }
  return n == 8;
}

// Closes a descriptor when it goes.
class Fd {
 public:
  // Takes ownership of the descriptor. A negative value from a failed open is stored but never
  // closed, so callers can wrap the open result directly and then test get().
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string> ListNames(int dir_fd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given, and closedir closes it. Reading through a
  // copy keeps dir_fd open for the caller's later *at calls.
  int fd = dup(dir_fd);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return names;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

// Empties the folder open as `dir_fd`. Links and files are unlinked, never followed. False when
// stopped or when something stayed behind.
bool RemoveContents(int dir_fd, const std::atomic<bool>& stop, int depth) {
  // Past this depth the folder counts as left behind, so the parent is never unlinked.
  if (depth > kMaxDepth) return false;
  bool all = true;
  for (const std::string& name : ListNames(dir_fd)) {
    // Checked before each entry, so a Stop ends removal between two entries. Returning false keeps
    // every ancestor folder in place.
    if (stop.load()) return false;
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW, a link to a folder is not S_ISDIR. It falls to the plain unlinkat
    // below, which removes only the link.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      all = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0 || !RemoveContents(sub.get(), stop, depth + 1)) {
        all = false;
        // A failure caused by a stop returns at once. Any other failure goes on with the remaining
        // entries so as much as possible is freed.
        if (stop.load()) return false;
        continue;
      }
      if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) all = false;
    } else if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace

// Both fields are widened before multiplying. For example, 51200 available blocks of 4096 bytes
// give 209715200 bytes.
std::optional<uint64_t> StatvfsFreeBytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

// stat follows the path, so "RecordFiles/./20250101" and "RecordFiles/20250101" yield the same
// pair. When stat fails, nothing is marked and the destructor does nothing.
OpenRecordingMark::OpenRecordingMark(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  marked_ = true;
  platform::os::MutexLock lock(MarksMutex());
  Marks().insert({device_, inode_});
}

OpenRecordingMark::~OpenRecordingMark() {
  if (!marked_) return;
  platform::os::MutexLock lock(MarksMutex());
  // Erasing through the iterator removes a single entry. Erasing by key would drop every other
  // mark on the same folder.
  auto it = Marks().find({device_, inode_});
  if (it != Marks().end()) Marks().erase(it);
}

bool OpenRecordingMark::IsMarked(dev_t device, ino_t inode) {
  platform::os::MutexLock lock(MarksMutex());
  return Marks().count({device, inode}) > 0;
}

DiskSpaceWatcher::DiskSpaceWatcher(Settings settings, FreeSpaceProvider free_space,
                                   std::atomic<uint64_t>* free_mb)
    : settings_(std::move(settings)),
      free_space_(free_space ? std::move(free_space) : FreeSpaceProvider(StatvfsFreeBytes)),
      free_mb_(free_mb) {}

DiskSpaceWatcher::~DiskSpaceWatcher() { Stop(); }

// A Start while the thread runs is ignored. stop_ is reset so that a stopped watcher can be
// started again.
void DiskSpaceWatcher::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void DiskSpaceWatcher::Stop() {
  {
    // stop_ is set under the mutex so the store cannot fall between Run's predicate check and its
    // wait. Otherwise the wake-up would be lost and the thread would sleep a full interval.
    platform::os::MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.NotifyAll();
  if (thread_.joinable()) thread_.join();
}

void DiskSpaceWatcher::Run() {
  platform::os::MutexLock lock(mutex_);
  while (!stop_) {
    // CheckOnce runs without the lock, so Stop can set stop_ in the middle of a deletion, and
    // RemoveContents sees it.
    lock.Unlock();
    CheckOnce();
    lock.Lock();
    wake_.WaitFor(mutex_, std::chrono::milliseconds(settings_.interval_ms),
                  [this]() REQUIRES(mutex_) { return stop_.load(); });
  }
}

bool DiskSpaceWatcher::CheckOnce() {
  std::optional<uint64_t> free_bytes = free_space_(settings_.record_path);
  // A failed query keeps the last measurement rather than inventing one.
  if (!free_bytes) return false;
  // The shift floors the byte count to whole MB: 209715199 bytes become 199. A reserve of 200 with
  // 200 free deletes nothing, and at most one folder goes per pass.
  const uint64_t free_mb = *free_bytes >> 20;
  if (free_mb_ != nullptr) free_mb_->store(free_mb);
  if (settings_.reserved_mb > free_mb && settings_.cover && !stop_) {
    return !DeleteOldestDayFolder().empty();
  }
  return false;
}

std::string DiskSpaceWatcher::DeleteOldestDayFolder() {
  Fd root(open(settings_.record_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return {};
  // O_NOFOLLOW makes a symbolic link named RecordFiles fail the open.
  Fd files(openat(root.get(), "RecordFiles", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (files.get() < 0) return {};

  // The names are dates, so their order is the days' order.
  std::vector<std::string> days;
  for (const std::string& name : ListNames(files.get())) {
    if (!IsDayFolderName(name.c_str())) continue;
    struct stat st;
    if (fstatat(files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || OpenRecordingMark::IsMarked(st.st_dev, st.st_ino)) continue;
    days.push_back(name);
  }
  if (days.empty()) return {};
  // All names are eight digits, so string order is date order: "20250102" sorts before "20250301".
  const std::string oldest = *std::min_element(days.begin(), days.end());

  // If the name was swapped for a link since the listing, O_NOFOLLOW makes the open fail.
  Fd day(openat(files.get(), oldest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (day.get() < 0) return {};
  // Checked again on the open folder: a recording may have started in it meanwhile.
  struct stat st;
  if (fstat(day.get(), &st) != 0 || OpenRecordingMark::IsMarked(st.st_dev, st.st_ino)) return {};
  // A partial removal returns empty, so the next pass picks the same oldest folder again.
  if (!RemoveContents(day.get(), stop_, 0)) return {};
  if (unlinkat(files.get(), oldest.c_str(), AT_REMOVEDIR) != 0) return {};
  return settings_.record_path + "/RecordFiles/" + oldest;
}
