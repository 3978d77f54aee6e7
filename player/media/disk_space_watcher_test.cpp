// Tests of the disk-space watcher on real folders in a temporary directory, with a fake
// free-space query.
#include "player/media/disk_space_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/media/avi_writer_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMb = 1048576;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "data";
}

DiskSpaceWatcher::Settings Settings(const std::string& root, bool cover) {
  DiskSpaceWatcher::Settings s;
  s.record_path = root;
  s.reserved_mb = 200;
  s.cover = cover;
  s.interval_ms = 10;
  return s;
}

// Only real day folders made by the recorder go, oldest first; links are removed as links.
TEST(DiskSpaceWatcher, DeletesOnlyOldestDayFoldersItMade) {
  avi_test::TempDir dir;
  const fs::path root = dir.path(), files = root / "RecordFiles";
  const fs::path outside = root / "outside";
  Touch(outside / "keep.txt");
  Touch(files / "20250301" / "cam" / "a.avi");
  Touch(files / "20250102" / "cam" / "b.avi");
  Touch(files / "20250102" / "cam" / "deep" / "c.avi");
  fs::create_directory_symlink(outside, files / "20250102" / "cam" / "link");
  fs::create_directory_symlink(outside, files / "20240101");  // a link named like a day
  Touch(files / "notes" / "x.txt");                           // not a day folder
  Touch(files / "2025010" / "x.txt");                         // seven digits
  Touch(files / "20250101");                                  // a file, not a folder

  DiskSpaceWatcher watcher(Settings(root, true), nullptr, nullptr);
  EXPECT_EQ(watcher.DeleteOldestDayFolder(), (files / "20250102").string());
  EXPECT_FALSE(fs::exists(files / "20250102"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_EQ(watcher.DeleteOldestDayFolder(), (files / "20250301").string());
  EXPECT_EQ(watcher.DeleteOldestDayFolder(), "");
  EXPECT_TRUE(fs::is_symlink(files / "20240101"));
  EXPECT_TRUE(fs::exists(files / "notes" / "x.txt"));
  EXPECT_TRUE(fs::exists(files / "2025010" / "x.txt"));
  EXPECT_TRUE(fs::is_regular_file(files / "20250101"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(DiskSpaceWatcher, NeverDeletesAFolderHoldingAnOpenRecording) {
  avi_test::TempDir dir;
  const fs::path files = fs::path(dir.path()) / "RecordFiles";
  Touch(files / "20250101" / "cam" / "open.avi");
  Touch(files / "20250102" / "cam" / "old.avi");
  DiskSpaceWatcher watcher(Settings(dir.path(), true), nullptr, nullptr);
  {
    // Marked through another spelling of the same folder.
    OpenRecordingMark mark(dir.path() + "/RecordFiles/./20250101");
    EXPECT_EQ(watcher.DeleteOldestDayFolder(), (files / "20250102").string());
    EXPECT_EQ(watcher.DeleteOldestDayFolder(), "");
    EXPECT_TRUE(fs::exists(files / "20250101" / "cam" / "open.avi"));
  }
  EXPECT_EQ(watcher.DeleteOldestDayFolder(), (files / "20250101").string());
}

// One pass: the measurement is stored; a folder goes only when short of space with cover on.
TEST(DiskSpaceWatcher, CheckOnceRules) {
  struct Case {
    const char* what;
    std::optional<uint64_t> free_bytes;
    bool cover;
    bool deleted;
    uint64_t stored_mb;
  };
  const Case cases[] = {
      {"short, cover on", 150 * kMb, true, true, 150},
      {"short, cover off", 150 * kMb, false, false, 150},
      {"enough space", 200 * kMb, true, false, 200},
      {"query failed keeps the last value", std::nullopt, true, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    avi_test::TempDir dir;
    const fs::path day = fs::path(dir.path()) / "RecordFiles" / "20250101";
    Touch(day / "cam" / "a.avi");
    std::atomic<uint64_t> free_mb{7};
    DiskSpaceWatcher watcher(
        Settings(dir.path(), c.cover), [&](const std::string&) { return c.free_bytes; }, &free_mb);
    EXPECT_EQ(watcher.CheckOnce(), c.deleted);
    EXPECT_EQ(fs::exists(day), !c.deleted);
    EXPECT_EQ(free_mb.load(), c.stored_mb);
  }
}

// The thread frees space one day folder per pass until the reserve is met, then stops deleting.
TEST(DiskSpaceWatcher, ThreadFreesSpaceUnderFakeProvider) {
  avi_test::TempDir dir;
  const fs::path files = fs::path(dir.path()) / "RecordFiles";
  for (const char* day : {"20250101", "20250102", "20250103", "20250104"})
    Touch(files / day / "cam" / "a.avi");
  // Each deleted folder frees 30 MB: 150 -> 180 -> 210, so exactly two folders go.
  std::mutex mutex;
  std::condition_variable queried;
  int queries = 0;
  auto provider = [&](const std::string& path) -> std::optional<uint64_t> {
    int left = 0;
    for (const auto& e : fs::directory_iterator(fs::path(path) / "RecordFiles"))
      left += e.is_directory() ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex);
    ++queries;
    queried.notify_all();
    return (150 + 30 * (4 - left)) * kMb;
  };
  std::atomic<uint64_t> free_mb{0};
  DiskSpaceWatcher watcher(Settings(dir.path(), true), provider, &free_mb);
  watcher.Start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(queried.wait_for(lock, std::chrono::seconds(30), [&] { return queries >= 5; }));
  }
  watcher.Stop();
  EXPECT_FALSE(fs::exists(files / "20250101"));
  EXPECT_FALSE(fs::exists(files / "20250102"));
  EXPECT_TRUE(fs::exists(files / "20250103"));
  EXPECT_TRUE(fs::exists(files / "20250104"));
  EXPECT_EQ(free_mb.load(), 210u);
}

// A stopped watcher removes nothing more, even in the middle of a folder.
TEST(DiskSpaceWatcher, StopEndsDeletion) {
  avi_test::TempDir dir;
  const fs::path day = fs::path(dir.path()) / "RecordFiles" / "20250101";
  for (int i = 0; i < 20; ++i) Touch(day / "cam" / ("f" + std::to_string(i) + ".avi"));
  DiskSpaceWatcher watcher(Settings(dir.path(), true), nullptr, nullptr);
  watcher.Stop();
  EXPECT_EQ(watcher.DeleteOldestDayFolder(), "");
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(day / "cam")) left += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, 20u);
}

TEST(DiskSpaceWatcher, StatvfsMeasuresARealFolder) {
  avi_test::TempDir dir;
  EXPECT_TRUE(StatvfsFreeBytes(dir.path()).has_value());
  EXPECT_FALSE(StatvfsFreeBytes(dir / "missing").has_value());
}

}  // namespace
