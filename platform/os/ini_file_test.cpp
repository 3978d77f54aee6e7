// Tests of IniFile: reading with the profile-file rules, writing in place, files on disk.
#include "platform/os/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/test_file_util.h"
#include "platform/os/test_other_user.h"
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

const char kUserFile[] = "; my settings\r\n[Global]\r\nlan=pl\r\n[DevFind]\r\nadvmode=0\r\n";

// Names every entry of a folder, so a temporary file left behind shows.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that was not read whole, or is not 8-bit text, keeps every byte: the content held is
// only the key written since, and writing it would lose the rest.
TEST(IniFile, NeverWritesOverAFileItCouldNotReadWhole) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  auto write = [](std::string bytes) {
    return [bytes](const std::string& path) { ASSERT_TRUE(WriteFileAtomically(path, bytes)); };
  };
  const Case cases[] = {
      {"larger than the reader takes (sparse)",
       [](const std::string& path) {
         ASSERT_TRUE(WriteFileAtomically(path, kUserFile));
         ASSERT_EQ(truncate(path.c_str(), 64 * 1024 * 1024 + 1), 0);
       }},
      {"a folder in the file's place",
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
      {"UTF-16LE with its mark", write(Utf16(kUserFile, false, true))},
      {"UTF-16BE with its mark", write(Utf16(kUserFile, true, true))},
      {"UTF-16LE without a mark", write(Utf16(kUserFile, false, false))},
      {"UTF-32LE with its mark", write(std::string("\xFF\xFE\0\0[\0\0\0", 8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir dir;
    const std::string path = dir.Join("option.ini");
    c.make(path);
    const std::string before = Fingerprint(path);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Global", "lan", "dflt"), "dflt") << "read as empty, as before";
    EXPECT_FALSE(ini.CanUpdateFile());
    ini.WriteBool("DevFind", "advmode", true);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(Fingerprint(path), before);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"option.ini"});
  }
  // Text that is 8-bit (a UTF-8 mark, code-page bytes) is written as ever.
  TestTempDir dir;
  const std::string path = dir.Join("option.ini");
  ASSERT_TRUE(WriteFileAtomically(path, "\xEF\xBB\xBF; x\r\n[Global]\r\nlan=\xD6\xD0\r\n"));
  IniFile ini(path);
  EXPECT_TRUE(ini.CanUpdateFile());
  ini.WriteString("Global", "lan", "cn");
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(*ReadFileBytes(path), "\xEF\xBB\xBF; x\r\n[Global]\r\nlan=cn\r\n");
}

// A file the user may not read (another user's mode 600, or mode 000 or 200) or may not write
// (made read-only, mode 444, or another user's 644) is kept whole, though the folder would let
// the write replace it; through a link, the target's mode counts. Most rows run as another
// user than the file's owner (as root: nobody); a file with no write bit for anyone is kept from
// its owner too, root included.
TEST(IniFile, NeverWritesOverAFileTheUserMayNotReadOrWrite) {
  struct Case {
    const char* what;
    mode_t mode;
    bool readable;  // by the piece's user: its values are read, only the write is refused
    bool link;      // the path is a link to the file
    bool by_owner;  // the piece runs as the test's own user, who owns the file
  };
  const Case cases[] = {
      {"another user's, mode 600", 0600, false, false, false},
      {"mode 000", 0000, false, false, false},
      {"mode 200", 0200, false, false, false},
      {"made read-only, mode 444", 0444, true, false, false},
      {"a link to a file made read-only", 0444, true, true, false},
      {"another user's, mode 644", 0644, true, false, false},
      {"made read-only, mode 444, by its owner", 0444, true, false, true},
      {"a link to a file made read-only, by its owner", 0444, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can make a file another user's; a non-root owner reads its own mode 600 or
    // 644 file and writes its 644.
    const bool owner_runs_it = geteuid() != 0;
    if (owner_runs_it && (c.mode == 0600 || c.mode == 0644)) continue;
    TestTempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // whoever runs the piece may write here
    const std::string file = dir.Join(c.link ? "kept.ini" : "option.ini");
    const std::string path = dir.Join("option.ini");
    ASSERT_TRUE(WriteFileAtomically(file, kUserFile));
    if (c.link) {
      ASSERT_EQ(symlink("kept.ini", path.c_str()), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    const std::vector<std::string> entries = Entries(dir.path());
    const std::function<int()> piece = [&] {
      const int fd = open(path.c_str(), O_RDONLY);
      if ((fd >= 0) != c.readable) return 9;  // the piece's rights are not the row's: no test
      if (fd >= 0) close(fd);
      IniFile ini(path);
      if (ini.ReadString("Global", "lan", "dflt") != (c.readable ? "pl" : "dflt")) return 2;
      ini.WriteBool("DevFind", "advmode", true);
      return ini.CanUpdateFile() || ini.UpdateFile() ? 1 : 0;
    };
    const int result = c.by_owner ? piece() : RunAsOtherUser(piece);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(path), kUserFile);
    EXPECT_EQ(Entries(dir.path()), entries) << "no temporary file left";
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
  }
}

// A write through a symbolic link changes the link's target, atomically, and leaves the link.
TEST(IniFile, WritesThroughASymbolicLink) {
  TestTempDir dir;
  ASSERT_TRUE(ForceDirectories(dir.Join("dotfiles")));
  const std::string target = dir.Join("dotfiles/option.ini");
  ASSERT_TRUE(WriteFileAtomically(target, kUserFile));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = dir.Join("option.ini");
  ASSERT_EQ(symlink("dotfiles/option.ini", link.c_str()), 0);  // relative to the link's folder
  const std::string chain = dir.Join("chain.ini");
  ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);

  IniFile ini(chain);
  EXPECT_EQ(ini.ReadString("Global", "lan", ""), "pl");
  ini.WriteBool("DevFind", "advmode", true);
  ASSERT_TRUE(ini.UpdateFile());
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(chain.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(*ReadFileBytes(target),
            "; my settings\r\n[Global]\r\nlan=pl\r\n[DevFind]\r\nadvmode=1\r\n");
  EXPECT_EQ(Entries(dir.Join("dotfiles")), std::vector<std::string>{"option.ini"});

  // A link whose target is not there yet creates it; a loop of links writes nothing.
  const std::string dangling = dir.Join("new.ini");
  ASSERT_EQ(symlink("dotfiles/new.ini", dangling.c_str()), 0);
  IniFile fresh(dangling);
  fresh.WriteString("S", "K", "v");
  ASSERT_TRUE(fresh.UpdateFile());
  EXPECT_EQ(*ReadFileBytes(dir.Join("dotfiles/new.ini")), "[S]\r\nK=v\r\n");
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(symlink("loop-b", dir.Join("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", dir.Join("loop-b").c_str()), 0);
  IniFile loop(dir.Join("loop-a"));
  loop.WriteString("S", "K", "v");
  EXPECT_FALSE(loop.UpdateFile());
}

}  // namespace
}  // namespace platform::os
