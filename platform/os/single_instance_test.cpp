// Tests of the single instance guard inside one process: flock locks belong to the open file,
// so two guards with one name behave as two copies of the program.
#include "platform/os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/event.h"
#include "platform/os/test_temp_dir.h"

namespace platform::os {
namespace {

std::string UniqueName(const char* what) {
  return std::string("zv-test-") + what + "-" + std::to_string(getpid());
}

// The lock files go to a runtime folder of the test's own, which goes with it.
class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  TestTempDir runtime_;
};

TEST_F(SingleInstanceGuardTest, SecondCopyIsRefusedAndCanAskForRaise) {
  const std::string name = UniqueName("raise");
  auto first = std::make_unique<SingleInstanceGuard>(name);
  Event raised;
  std::atomic<int> requests{0};
  first->OnRaiseRequest = [&] {
    ++requests;
    raised.Set();
  };
  ASSERT_TRUE(first->Acquire());
  EXPECT_TRUE(first->Acquire());  // idempotent

  SingleInstanceGuard second(name);
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(second.RequestRaise());
  EXPECT_TRUE(raised.WaitFor(10000));
  EXPECT_EQ(requests.load(), 1);

  SingleInstanceGuard other(UniqueName("other"));
  EXPECT_TRUE(other.Acquire());  // another name is another program

  // When the first copy ends, the next one may start, and nobody answers raise requests.
  first.reset();
  EXPECT_FALSE(second.RequestRaise());
  EXPECT_TRUE(second.Acquire());
}

TEST_F(SingleInstanceGuardTest, OddNamesStayInsideTheFolder) {
  SingleInstanceGuard a("../../etc/zv test/" + std::to_string(getpid()));
  SingleInstanceGuard b("../../etc/zv test/" + std::to_string(getpid()));
  EXPECT_TRUE(a.Acquire());
  EXPECT_FALSE(b.Acquire());
  EXPECT_FALSE(SingleInstanceGuard(UniqueName("nobody")).RequestRaise());
  // Everything the guards made is in the runtime folder itself.
  EXPECT_FALSE(FileExists("/etc/zv test"));
}

// A lock folder its owner made read-only (mode 500) gets no new file, whoever runs the program
// (root too). A lock file left there by an earlier run still keeps a second copy out; without
// one, no copy can lock, and each runs rather than be taken for a second copy.
TEST_F(SingleInstanceGuardTest, AReadOnlyFolderGetsNoNewFile) {
  const std::string name = UniqueName("read-only");
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(runtime_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  };
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0500), 0);
  {
    SingleInstanceGuard first(name);
    SingleInstanceGuard second(name);
    EXPECT_TRUE(first.Acquire());
    EXPECT_TRUE(second.Acquire());
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }

  ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
  ASSERT_TRUE(SingleInstanceGuard(name).Acquire());  // an earlier run leaves its lock file
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0500), 0);
  {
    SingleInstanceGuard first(name);
    SingleInstanceGuard second(name);
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(entries(), std::vector<std::string>{name + ".lock"});
  }
  struct stat st {};
  ASSERT_EQ(stat(runtime_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
}

}  // namespace
}  // namespace platform::os
