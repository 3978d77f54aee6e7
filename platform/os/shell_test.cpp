// Tests of starting programs: the recorded argument vectors, and real children that get their
// arguments literally, never through a shell.
#include "platform/os/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"

namespace platform::os {
namespace {

class ShellTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLauncherForTesting(nullptr); }
};

// Waits for a file that a child process creates; the child runs on its own, so poll.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ShellTest, LauncherRecordsArgumentVectors) {
  std::vector<std::vector<std::string>> calls;
  SetLauncherForTesting([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return true;
  });
  EXPECT_TRUE(OpenWithDesktop("http://192.168.1.10/index.htm?a=1&b=2"));
  EXPECT_TRUE(OpenWithDesktop("-h"));
  EXPECT_FALSE(OpenWithDesktop(""));
  EXPECT_TRUE(StartProgram({"maltessa", "a b", "; rm -rf /"}));
  EXPECT_FALSE(StartProgram({}));
  EXPECT_FALSE(StartProgram({""}));
  const std::vector<std::vector<std::string>> expected = {
      {"xdg-open", "http://192.168.1.10/index.htm?a=1&b=2"},
      {"xdg-open", "./-h"},  // never read as an option
      {"maltessa", "a b", "; rm -rf /"},
  };
  EXPECT_EQ(calls, expected);
}

TEST_F(ShellTest, StartsRealProgramsWithLiteralArguments) {
  TestTempDir dir;
  // Shell syntax in an argument stays part of the file name.
  const std::string odd = dir.Join("a;b $(x) `y`");
  ASSERT_TRUE(StartProgram({"touch", odd}));
  EXPECT_TRUE(WaitForFile(odd));
  EXPECT_FALSE(FileExists(dir.Join("a")));

  EXPECT_FALSE(StartProgram({"/nonexistent/program"}));
  EXPECT_FALSE(StartProgram({"zv-no-such-program-anywhere"}));
}

}  // namespace
}  // namespace platform::os
