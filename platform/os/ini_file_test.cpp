// Tests of IniFile: reading with the profile-file rules, writing in place, files on disk.
#include "platform/os/ini_file.h"

#include <gtest/gtest.h>

#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"

namespace platform::os {
namespace {

const char kSample[] =
    "; top comment\r\n"
    "orphan=before any section\r\n"
    "[Setup]\r\n"
    "  Language = cn  \r\n"
    "Name=\"  quoted  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"a'\r\n"
    "# hash comment\r\n"
    "Empty=\r\n"
    "Port=8080\r\n"
    "Hex=0x1F\r\n"
    "Neg=-12\r\n"
    "Bad=12abc\r\n"
    "Huge=99999999999\r\n"
    "AllBits=0xFFFFFFFF\r\n"
    "Eq=a=b\r\n"
    "Bytes=\xD6\xD0\xCE\xC4\r\n"
    "noequals\r\n"
    "\r\n"
    "[ Other ]\n"
    "language=en\n"
    "Port=1\n"
    "Port=2\n"
    "[setup]\n"
    "Late=yes\n";

TEST(IniFile, ReadsWithProfileRules) {
  IniFile ini;
  ini.SetText(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Setup", "Language", "cn"},
      {"SETUP", "language", "cn"},
      {"setup", " LANGUAGE ", "cn"},
      {"Setup", "Name", "  quoted  "},
      {"Setup", "Single", "x"},
      {"Setup", "Half", "\"open"},
      {"Setup", "Mixed", "\"a'"},
      {"Setup", "Empty", ""},
      {"Setup", "Eq", "a=b"},
      {"Setup", "Bytes", "\xD6\xD0\xCE\xC4"},
      {"Setup", "Late", "yes"},  // a repeated section header continues the section
      {"Other", "Language", "en"},
      {"Other", "Port", "1"},  // first of two wins
      {"Setup", "# hash comment", "default"},
      {"Setup", "noequals", "default"},
      {"Setup", "orphan", "default"},
      {"", "orphan", "default"},
      {"Missing", "Language", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
  }
}

TEST(IniFile, ReadsNumbersAndBooleans) {
  IniFile ini;
  ini.SetText(kSample);
  struct Case {
    const char* key;
    int expected;
  };
  const Case cases[] = {
      {"Port", 8080}, {"Hex", 31},    {"Neg", -12},    {"Bad", 7},      {"Huge", 7},
      {"Empty", 7},   {"Missing", 7}, {"Language", 7}, {"AllBits", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("Setup", c.key, 7), c.expected);
  }
  EXPECT_TRUE(ini.ReadBool("Setup", "Port", false));
  EXPECT_FALSE(ini.ReadBool("Setup", "Missing", false));
  EXPECT_TRUE(ini.ReadBool("Setup", "Language", true));  // not a number: the default
  ini.WriteBool("Setup", "Flag", false);
  EXPECT_FALSE(ini.ReadBool("Setup", "Flag", true));
  EXPECT_EQ(ini.ReadString("Setup", "Flag", ""), "0");
}

TEST(IniFile, ListsSectionsAndKeys) {
  IniFile ini;
  ini.SetText(kSample);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Setup", "Other"}));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("Nope"));
  EXPECT_TRUE(ini.ValueExists("setup", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("setup", "noequals"));
  EXPECT_EQ(ini.ReadSection("Other"), (std::vector<std::string>{"language", "Port"}));
  auto values = ini.ReadSectionValues("Other");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"Port", "1"}));
}

TEST(IniFile, WritesChangeOnlyTheirLine) {
  IniFile ini;
  ini.SetText(
      "; keep me\n"
      "[A]\n"
      "  Key = old   ; not a comment\n"
      "# keep me too\n"
      "Other=1\n"
      "\n"
      "[B]\n"
      "X=1\n");
  ini.WriteString("a", "KEY", "new");  // existing key: spelling and indentation kept
  ini.WriteString("A", "Added", "2");  // new key: after the section's last line
  ini.WriteInteger("C", "N", -5);      // new section: at the end
  EXPECT_EQ(ini.GetText(),
            "; keep me\r\n"
            "[A]\r\n"
            "  Key =new\r\n"
            "# keep me too\r\n"
            "Other=1\r\n"
            "Added=2\r\n"
            "\r\n"
            "[B]\r\n"
            "X=1\r\n"
            "\r\n"
            "[C]\r\n"
            "N=-5\r\n");
  EXPECT_EQ(ini.ReadString("A", "key", ""), "new");
  EXPECT_EQ(ini.ReadInteger("c", "n", 0), -5);

  ini.DeleteKey("A", "other");
  EXPECT_FALSE(ini.ValueExists("A", "Other"));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.GetText(),
            "; keep me\r\n"
            "[A]\r\n"
            "  Key =new\r\n"
            "# keep me too\r\n"
            "Added=2\r\n"
            "\r\n"
            "[C]\r\n"
            "N=-5\r\n");
}

// A value holding a line break must not turn into extra keys of the file.
TEST(IniFile, LineBreaksInWrittenTextsCannotAddKeys) {
  IniFile ini;
  ini.WriteString("S", "Name", "cam\r\n[Evil]\nPassword=x");
  ini.WriteString("S]\n[T", "K=\nZ", "v");
  IniFile reread;
  reread.SetText(ini.GetText());
  EXPECT_EQ(reread.ReadSections().size(), 2u);
  EXPECT_FALSE(reread.SectionExists("Evil"));
  EXPECT_FALSE(reread.ValueExists("S", "Password"));
  EXPECT_EQ(reread.ReadString("S", "Name", ""), "cam  [Evil] Password=x");
}

TEST(IniFile, BadInputReadsAsDefaults) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  std::string long_line = "[S]\nK=" + std::string(10 * 1024 * 1024, 'x') + "\nJ=1\n";
  const std::string inputs[] = {junk, long_line, std::string("[S]\nK=a\0b\n", 10), "[", "=", "[]"};
  for (const std::string& text : inputs) {
    IniFile ini;
    ini.SetText(text);
    EXPECT_EQ(ini.ReadString("Nothing", "K", "d"), "d");
    ini.GetText();
  }
  IniFile big;
  big.SetText(long_line);
  EXPECT_EQ(big.ReadString("S", "K", "d"), "d");  // the overlong line is skipped
  EXPECT_EQ(big.ReadInteger("S", "J", 0), 1);     // the next one still reads
  IniFile nul;
  nul.SetText(std::string("[S]\nK=a\0b\n", 10));
  EXPECT_EQ(nul.ReadString("S", "K", ""), std::string("a\0b", 3));
}

TEST(IniFile, LoadsAndUpdatesFiles) {
  TestTempDir dir;
  const std::string path = dir.Join("option.ini");

  IniFile missing;
  EXPECT_FALSE(missing.Load(path));
  EXPECT_EQ(missing.ReadString("S", "K", "d"), "d");
  missing.WriteString("S", "K", "v");
  ASSERT_TRUE(missing.UpdateFile());
  EXPECT_EQ(*ReadFileBytes(path), "[S]\r\nK=v\r\n");

  IniFile again(path);
  EXPECT_EQ(again.path(), path);
  EXPECT_EQ(again.ReadString("s", "k", ""), "v");

  // Tests run as root, so a read-only folder would not stop the write: put the file below a
  // regular file instead, where nobody can create it.
  IniFile blocked(dir.Join("option.ini/inner.ini"));
  blocked.WriteString("S", "K", "v");
  EXPECT_FALSE(blocked.UpdateFile());
  EXPECT_FALSE(IniFile().UpdateFile());  // no path at all
  EXPECT_EQ(*ReadFileBytes(path), "[S]\r\nK=v\r\n");
}

}  // namespace
}  // namespace platform::os
