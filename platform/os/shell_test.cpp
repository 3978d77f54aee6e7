// Tests of starting programs: the recorded argument vectors, and real children that get their
// arguments literally, never through a shell.
#include "platform/os/shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/os/paths.h"
#include "platform/os/test_desktop.h"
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

// A desktop entry's Exec value as the argument vector for one file.
TEST(DesktopExecCommand, QuotingEscapesAndFieldCodes) {
  const std::string f = "/cd/read me.txt";
  struct Case {
    const char* exec;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"viewer %f", {"viewer", f}},
      {"viewer --open %U --new", {"viewer", "--open", f, "--new"}},
      {"viewer", {"viewer", f}},        // no code: the file goes last
      {"viewer %F %u", {"viewer", f}},  // the file once
      {"\"/opt/My Viewer/bin\" -x %f", {"/opt/My Viewer/bin", "-x", f}},
      {"sh -c \"echo \\\\$HOME %f 100%%\"", {"sh", "-c", "echo $HOME %f 100%", f}},  // quoted
      {"viewer %i %c %k 100%% %f", {"viewer", "100%", f}},
      {"viewer\\s--flag %f", {"viewer", "--flag", f}},  // \s is a space
      {"  ", {}},
      {"\"unclosed %f", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(DesktopExecCommand(c.exec, f), c.argv);
  }
}

// A plain text file and a file of bytes that no file type names, in a folder of their own.
struct Documents {
  Documents() {
    EXPECT_TRUE(WriteFileAtomically(text, "hello\n"));
    EXPECT_TRUE(WriteFileAtomically(bytes, std::string("\x00\x01\x02\xFF\xFE", 5)));
  }
  TestTempDir dir;
  const std::string text = dir.Join("readme.txt");
  const std::string bytes = dir.Join("x.bin");
};

// A document with arguments goes to the desktop's program for its type, the arguments after
// it; without arguments, or with no program for its type, to the opener alone.
TEST_F(ShellTest, DocumentsWithArgumentsGoToTheDesktopsProgram) {
  const Documents docs;
  const std::string& text = docs.text;
  const std::string& picture = docs.bytes;
  TestDesktop desktop;
  std::vector<std::vector<std::string>> calls;
  SetLauncherForTesting([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return true;
  });
  EXPECT_TRUE(OpenFileWithDesktop(text, {"/cd/doc/manual.pdf", "a b"}));
  EXPECT_TRUE(OpenFileWithDesktop(text, {}));
  EXPECT_TRUE(OpenFileWithDesktop(picture, {"/cd/x"}));
  EXPECT_FALSE(OpenFileWithDesktop("", {"x"}));
  const std::vector<std::vector<std::string>> expected = {
      {"zvviewer", "--open", text, "/cd/doc/manual.pdf", "a b"},
      {"xdg-open", text},
      {"xdg-open", picture},  // no program for its type: the arguments go nowhere
  };
  EXPECT_EQ(calls, expected);
}

// The test desktop answers xdg-mime from its own data alone, whichever tool xdg-mime asks
// for a file's type (`mimetype` where it is installed, else `file`): a text file is
// text/plain and opens with the desktop's one program; the system's programs are out of sight.
TEST(TestDesktop, AnswersFromItsOwnFileTypesAndPrograms) {
  const Documents docs;
  const std::string& text = docs.text;
  const std::string& bytes = docs.bytes;
  TestDesktop desktop;
  struct Case {
    std::vector<std::string> argv;
    const char* answer;  // its first line
  };
  const Case cases[] = {
      {{"xdg-mime", "query", "filetype", text}, "text/plain"},
      {{"xdg-mime", "query", "filetype", bytes}, "application/octet-stream"},
      {{"xdg-mime", "query", "default", "text/plain"}, "zvviewer.desktop"},
      {{"xdg-mime", "query", "default", "application/octet-stream"}, ""},
      {{"xdg-mime", "query", "default", "text/html"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back() + " " + c.argv[2]);
    std::string out;
    ASSERT_TRUE(RunProgramForOutput(c.argv, &out));
    EXPECT_EQ(out.substr(0, out.find('\n')), c.answer);
  }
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

TEST(Shell, RunsAProgramAndReadsWhatItPrints) {
  struct Case {
    std::vector<std::string> argv;
    bool ran;
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {{"printf", "%s\\n", "/home/a b;c"}, true, 0, "/home/a b;c\n"},
      {{"sh", "-c", "echo partial; exit 3"}, true, 3, "partial\n"},
      {{"zv-no-such-program-anywhere"}, false, -1, ""},
      {{"/nonexistent/program"}, false, -1, ""},
      {{}, false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    std::string out = "stale";
    int code = 99;
    EXPECT_EQ(RunProgramForOutput(c.argv, &out, &code), c.ran);
    EXPECT_EQ(out, c.output);
    if (c.ran) {
      EXPECT_EQ(code, c.exit_code);
    }
  }
  // A program that prints more than the limit is read to its end and cut.
  std::string out;
  ASSERT_TRUE(RunProgramForOutput({"head", "-c", "100000", "/dev/zero"}, &out));
  EXPECT_EQ(out.size(), kMaxProgramOutput);
}

// Only files that run by themselves count as programs, whatever their execute bit says.
TEST(Shell, IsNativeProgram) {
  TestTempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;  // 0: a folder
    bool native;
  };
  const Case cases[] = {
      {"elf",
       std::string("\x7F"
                   "ELF\x02\x01",
                   6),
       0755, true},
      {"script", "#!/bin/sh\necho hi\n", 0755, true},
      {"script_not_executable", "#!/bin/sh\n", 0644, false},
      {"readme.txt", "hello", 0755, false},
      {"short", "#", 0755, false},
      {"empty", "", 0755, false},
      {"folder", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(c.name);
    if (c.mode == 0) {
      ASSERT_TRUE(ForceDirectories(path));
    } else {
      ASSERT_TRUE(WriteFileAtomically(path, c.bytes));
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_EQ(IsNativeProgram(path), c.native);
  }
  EXPECT_FALSE(IsNativeProgram(dir.Join("missing")));
}

}  // namespace
}  // namespace platform::os
