// The option file pair: program-folder defaults overlaid by the per-user copy, writes to the
// per-user copy only, and writes that cannot be stored.
#include "foundation/option_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/test_temp_dir.h"
#include "platform/os/paths.h"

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

}  // namespace
