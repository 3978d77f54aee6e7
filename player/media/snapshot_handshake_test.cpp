// Snapshot files as a host sees them: the file's mode, and the host's umask while they are
// written.
#include "player/media/snapshot_handshake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/media/avi_writer_test_util.h"
#include "platform/os/test_other_user.h"

namespace {

// The process's umask as the kernel reports it, read without setting it; -1 when not reported.
int UmaskFromProc() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
  }
  return -1;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// A host thread watches the umask while the player writes snapshots: it never sees it change,
// and each file gets the mode an ordinary new file gets, also over an older file of another
// mode.
TEST(SnapshotHandshake, FilesLeaveTheUmaskAlone) {
  if (UmaskFromProc() < 0) GTEST_SKIP() << "the kernel does not report the umask";
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask / 64) + std::to_string(mask / 8 % 8) +
                 std::to_string(mask % 8));
    ScopedUmask scoped(mask);
    avi_test::TempDir dir;
    const std::string older = dir / "snap0.bmp";
    {
      std::ofstream file(older);
      file << "older picture";
    }
    chmod(older.c_str(), 0400);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::set<int> seen;
    std::thread watcher([&] {
      while (!stop.load()) {
        seen.insert(UmaskFromProc());
        reads.fetch_add(1);
      }
    });
    const std::vector<uint8_t> bytes(4096, 0x5a);
    bool all_written = true;
    // New files, which the file system writes fastest, while the watcher reads many times.
    int written = 0;
    while (written < 1000 || reads.load() < 1000) {
      const std::string path = dir / ("snap" + std::to_string(written++) + ".bmp");
      all_written = SnapshotHandshake::WriteFileWhole(path, bytes) && all_written;
    }
    stop = true;
    watcher.join();

    EXPECT_TRUE(all_written);
    EXPECT_EQ(seen, std::set<int>{static_cast<int>(mask)});
    for (const std::string& path : {older, dir / "snap1.bmp"}) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path;
      EXPECT_EQ(st.st_size, 4096) << path;
    }
    // Nothing left beside them.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, written);
  }
}

// A folder that takes no new file: nothing written, nothing left, the old file as it was. Run as
// a user other than the folder's owner, so that it holds where the tests run as root too.
TEST(SnapshotHandshake, FileInAFolderThatTakesNoneFails) {
  avi_test::TempDir dir;
  const std::string path = dir / "snap.bmp";
  {
    std::ofstream old(path);
    old << "older picture";
  }
  chmod(dir.path().c_str(), 0555);
  const int written = platform::os::RunAsOtherUser(
      [&] { return SnapshotHandshake::WriteFileWhole(path, std::vector<uint8_t>(16, 1)) ? 1 : 0; });
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(written, 0);
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "older picture");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "nothing left beside it";
}

}  // namespace
