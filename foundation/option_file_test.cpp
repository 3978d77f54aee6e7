// The option file pair: program-folder defaults overlaid by the per-user copy, writes to the
// per-user copy only, and writes that cannot be stored.
#include "foundation/option_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "foundation/test_temp_dir.h"
#include "platform/os/paths.h"
#include "platform/os/test_file_util.h"
#include "platform/os/test_other_user.h"

namespace {

class OptionFileTest : public ::testing::Test {
 protected:
  void SetUp() override { UseProgramIn("app"); }
  void TearDown() override { platform::os::SetProgramFileForTesting(""); }

  void UseProgramIn(const std::string& folder) {
    platform::os::SetProgramFileForTesting(tmp_ / (folder + "/quorvin"));
  }
  std::string AppFile() const { return tmp_ / "app/option.ini"; }
  std::string UserFile() const { return tmp_ / "cfg/quorvin/option.ini"; }

  TestTempDir tmp_;
  ScopedEnv config_{"XDG_CONFIG_HOME", tmp_ / "cfg"};
};

TEST_F(OptionFileTest, UserCopyOverridesAndReceivesWrites) {
  tmp_.Write("app/option.ini", "[Global]\r\nlan=pl\r\n");
  {
    TOptionFile options("option.ini");
    EXPECT_EQ(options.ReadString("Global", "lan", ""), "pl");
    EXPECT_EQ(options.ReadString("global", "LAN", ""), "pl") << "names match without case";
    options.WriteString("Global", "lan", "cn");
  }
  EXPECT_EQ(TestTempDir::Read(AppFile()), "[Global]\r\nlan=pl\r\n") << "never written";
  EXPECT_NE(TestTempDir::Read(UserFile()).find("lan=cn"), std::string::npos);
  TOptionFile options("option.ini");
  EXPECT_EQ(options.ReadString("Global", "lan", ""), "cn");
  EXPECT_EQ(options.UserFileName(), UserFile());
}

// One row per combination of the two copies' values for a key.
TEST_F(OptionFileTest, Overlay) {
  struct Case {
    const char* what;
    const char* app;   // the program-folder copy's line, nullptr: no such file
    const char* user;  // the per-user copy's line, nullptr: no such file
    const char* text;  // ReadString with default "dflt"
    bool flag;         // ReadBool with default false
  };
  const Case cases[] = {
      {"neither copy", nullptr, nullptr, "dflt", false},
      {"program copy only", "advmode=1", nullptr, "1", true},
      {"user copy wins", "advmode=1", "advmode=0", "0", false},
      {"user only", nullptr, "advmode=7", "7", true},
      {"empty user value hides text, not flag", "advmode=1", "advmode=", "", true},
      {"hex flag", nullptr, "advmode=0x0", "0x0", false},
      {"hex flag set", nullptr, "advmode=0X1f", "0X1f", true},
      {"dollar hex", nullptr, "advmode=$10", "$10", true},
      {"no number falls back", "advmode=1", "advmode=yes", "yes", true},
      {"user key missing", "advmode=0", "other=1", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(AppFile());
    std::filesystem::remove(UserFile());
    if (c.app) tmp_.Write("app/option.ini", std::string("[DevFind]\r\n") + c.app + "\r\n");
    if (c.user) tmp_.Write("cfg/quorvin/option.ini", std::string("[DevFind]\n") + c.user + "\n");
    TOptionFile options("option.ini");
    EXPECT_EQ(options.ReadString("DevFind", "advmode", "dflt"), c.text);
    EXPECT_EQ(options.ReadBool("DevFind", "advmode", false), c.flag);
  }
}

TEST_F(OptionFileTest, WriteBoolStoresOneAndZero) {
  TOptionFile options("option.ini");
  options.WriteBool("DevFind", "advmode", true);
  EXPECT_NE(TestTempDir::Read(UserFile()).find("advmode=1"), std::string::npos);
  options.WriteBool("DevFind", "advmode", false);
  EXPECT_NE(TestTempDir::Read(UserFile()).find("advmode=0"), std::string::npos);
  EXPECT_FALSE(TOptionFile("option.ini").ReadBool("DevFind", "advmode", true));
}

TEST_F(OptionFileTest, WithoutUserFolderTheProgramFolderServesBoth) {
  tmp_.Write("blocker", "a regular file");
  ScopedEnv config("XDG_CONFIG_HOME", tmp_ / "blocker/cfg");
  tmp_.Write("app/option.ini", "[Global]\r\nlan=pl\r\n");
  {
    TOptionFile options("option.ini");
    EXPECT_EQ(options.UserFileName(), AppFile());
    options.WriteString("Global", "lan", "b5");
  }
  EXPECT_NE(TestTempDir::Read(AppFile()).find("lan=b5"), std::string::npos);
  EXPECT_EQ(TOptionFile("option.ini").ReadString("Global", "lan", ""), "b5");
}

TEST_F(OptionFileTest, WriteThatCannotBeStoredRaises) {
  // Both the per-user folder and the program's folder lie below a regular file.
  tmp_.Write("blocker", "a regular file");
  ScopedEnv config("XDG_CONFIG_HOME", tmp_ / "blocker/cfg");
  UseProgramIn("blocker/app");
  TOptionFile options("option.ini");
  EXPECT_EQ(options.ReadString("Global", "lan", "en"), "en") << "reads never fail";
  try {
    options.WriteString("Global", "lan", "cn");
    FAIL() << "the write did not raise";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + options.UserFileName());
  }
  EXPECT_THROW(options.WriteBool("DevFind", "advmode", true), EIniFileException);
}

const char kUserSettings[] =
    "; chosen on the welcome page\r\n[Global]\r\nlan=pl\r\n[Login]\r\nUser=site\r\n";

// A per-user copy that was not read whole, or is not 8-bit text, is never replaced by the few
// keys written since: the write raises its error and the file keeps every byte.
TEST_F(OptionFileTest, AUserCopyNotReadWholeIsNeverWrittenOver) {
  const std::string utf16le = platform::os::Utf16(kUserSettings, false, true);
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"larger than the reader takes",
       [&] {
         tmp_.Write("cfg/quorvin/option.ini", kUserSettings);
         ASSERT_EQ(truncate(UserFile().c_str(), (64 << 20) + 1), 0);
       }},
      {"UTF-16LE with its mark", [&] { tmp_.Write("cfg/quorvin/option.ini", utf16le); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(UserFile());
    c.make();
    const std::string before = platform::os::Fingerprint(UserFile());
    TOptionFile options("option.ini");
    EXPECT_EQ(options.ReadString("Global", "lan", "en"), "en") << "reads as missing, as before";
    try {
      options.WriteBool("DevFind", "advmode", true);
      ADD_FAILURE() << "the write did not raise";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + UserFile());
    }
    EXPECT_THROW(options.WriteString("Global", "lan", "cn"), EIniFileException);
    EXPECT_EQ(platform::os::Fingerprint(UserFile()), before);
  }
}

// The wizard run by a user who may not read the per-user copy (another user's file of mode
// 600, or mode 000 or 200) or may not write it (made read-only, mode 444, or another user's 644)
// leaves it as it is, though the folder would let a write replace it, and the write raises its
// error. Most rows run as another user than the file's owner (as root: nobody); a copy with no
// write bit for anyone is kept from its owner too, root included.
TEST_F(OptionFileTest, AUserCopyTheUserMayNotReadOrWriteIsNeverWrittenOver) {
  tmp_.Write("cfg/quorvin/option.ini", kUserSettings);
  for (const std::string& folder : {tmp_.path(), tmp_ / "cfg", tmp_ / "cfg/quorvin"}) {
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  }
  struct Case {
    const char* what;
    mode_t mode;
    bool readable;  // by the piece's user: the copy's values are read
    bool by_owner;  // the piece runs as the test's own user, who owns the copy
  };
  const Case cases[] = {
      {"another user's, mode 600", 0600, false, false},
      {"mode 000", 0000, false, false},
      {"mode 200", 0200, false, false},
      {"made read-only, mode 444", 0444, true, false},
      {"another user's, mode 644", 0644, true, false},
      {"made read-only, mode 444, by its owner", 0444, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can make the file another user's.
    if (geteuid() != 0 && (c.mode == 0600 || c.mode == 0644)) continue;
    ASSERT_EQ(chmod(UserFile().c_str(), c.mode), 0);
    const std::function<int()> piece = [&] {
      const int fd = open(UserFile().c_str(), O_RDONLY);
      if ((fd >= 0) != c.readable) return 9;  // the piece's rights are not the row's: no test
      if (fd >= 0) close(fd);
      TOptionFile options("option.ini");
      if (options.ReadString("Global", "lan", "en") != (c.readable ? "pl" : "en")) return 2;
      try {
        options.WriteBool("DevFind", "advmode", true);
        return 1;
      } catch (const EIniFileException& e) {
        return std::string(e.what()) == "Unable to write to " + UserFile() ? 0 : 3;
      }
    };
    EXPECT_EQ(c.by_owner ? piece() : platform::os::RunAsOtherUser(piece), 0);
    ASSERT_EQ(chmod(UserFile().c_str(), 0600), 0);
    EXPECT_EQ(TestTempDir::Read(UserFile()), kUserSettings);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_ / "cfg/quorvin"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left";
}

// A per-user copy that is a link to a file kept elsewhere stays a link; the write changes the
// file it points to and keeps its other lines.
TEST_F(OptionFileTest, AUserCopyThatIsALinkIsWrittenThroughIt) {
  tmp_.Write("dotfiles/option.ini", kUserSettings);
  std::filesystem::create_directories(tmp_ / "cfg/quorvin");
  std::filesystem::create_symlink("../../dotfiles/option.ini", UserFile());
  TOptionFile("option.ini").WriteBool("DevFind", "advmode", true);
  EXPECT_TRUE(std::filesystem::is_symlink(UserFile()));
  EXPECT_EQ(TestTempDir::Read(tmp_ / "dotfiles/option.ini"),
            std::string(kUserSettings) + "\r\n[DevFind]\r\nadvmode=1\r\n");
  TOptionFile options("option.ini");
  EXPECT_EQ(options.ReadString("Global", "lan", ""), "pl");
  EXPECT_TRUE(options.ReadBool("DevFind", "advmode", false));
}

}  // namespace
