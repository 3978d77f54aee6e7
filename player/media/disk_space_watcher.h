// disk_space_watcher.h
//
// Keeps a recording's disk from filling up. While an AVI file is open, a DiskSpaceWatcher
// thread measures the free space of the record folder every 5 seconds and stores it (in MB) for
// the recorder, which refuses frames while it is below the reserve. When the reserve is not met
// and cover is on, each pass deletes the oldest day folder under "<record path>/RecordFiles".
//
// Only folders that the recorder makes are candidates: names of eight digits (YYYYMMDD), real
// folders (never a symbolic link), and never one that holds an open recording of this process
// (OpenRecordingMark). Deletion works on directory descriptors and removes links as links, so
// nothing outside the day folder is touched; a stop request ends it between two entries.
//
// Threads: Start and Stop from the owner's thread; the watcher thread only writes the shared
// free-space value and reads its settings. The free-space query is injected (statvfs in
// production) so tests can run short of space on purpose.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/mutex.h"

// Free bytes available to this user on the file system that holds `path`; nullopt when the
// query fails.
using FreeSpaceProvider = std::function<std::optional<uint64_t>(const std::string& path)>;

// The production provider: statvfs, blocks available to unprivileged users.
std::optional<uint64_t> StatvfsFreeBytes(const std::string& path);

// While it lives, marks a day folder as holding an open recording, so that no watcher of this
// process deletes it. The folder is known by device and inode, not by the spelling of its path.
class OpenRecordingMark {
 public:
  explicit OpenRecordingMark(const std::string& folder);
  ~OpenRecordingMark();
  OpenRecordingMark(const OpenRecordingMark&) = delete;
  OpenRecordingMark& operator=(const OpenRecordingMark&) = delete;

  static bool IsMarked(dev_t device, ino_t inode);

 private:
  bool marked_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

class DiskSpaceWatcher {
 public:
  struct Settings {
    std::string record_path;  // the root that holds "RecordFiles"
    uint64_t reserved_mb = 200;
    bool cover = false;
    int64_t interval_ms = 5000;  // between passes
  };

  // `free_mb` receives each measurement; it must outlive the watcher.
  DiskSpaceWatcher(Settings settings, FreeSpaceProvider free_space, std::atomic<uint64_t>* free_mb);
  ~DiskSpaceWatcher();  // Stop
  DiskSpaceWatcher(const DiskSpaceWatcher&) = delete;
  DiskSpaceWatcher& operator=(const DiskSpaceWatcher&) = delete;

  // Starts the thread: a pass at once, then one every interval.
  void Start();
  // Asks the thread to end (also in the middle of a deletion) and waits for it.
  void Stop();

  // One pass on the caller's thread: measure and store the free space; when it is below the
  // reserve and cover is on, delete the oldest day folder. True when a folder was deleted.
  bool CheckOnce();

  // Deletes the oldest candidate day folder with everything in it. Returns its path, or empty
  // when there was none or it could not be removed completely (the next pass tries again).
  std::string DeleteOldestDayFolder();

 private:
  void Run();

  const Settings settings_;
  const FreeSpaceProvider free_space_;
  std::atomic<uint64_t>* const free_mb_;
  std::atomic<bool> stop_{false};
  platform::os::Mutex mutex_;  // guards the wake-up wait only
  platform::os::CondVar wake_;
  std::thread thread_;
};
