// The registry file: keys as sections, case-insensitive, whole-file writes.
#include "platform/com/registry_file.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/com/registration.h"
#include "platform/os/paths.h"
#include "platform/os/test_other_user.h"
#include "platform/os/test_temp_dir.h"

namespace platform::com {
namespace {

// Keys are backslash paths, and key and value names match in any case. The test checks reads
// before and after a round trip through Save, then shows that DeleteTree removes a subtree once
// and reports false the second time.
TEST(RegistryFile, KeysValuesAndTreesIgnoreCase) {
  os::TestTempDir dir;
  RegistryFile reg(dir.Join("sub/registry.ini"));
  // An empty value name is the key's default value, which the one-argument GetValue reads back.
  ASSERT_TRUE(reg.SetValue("CLSID\\{A}\\InprocServer32", "", "/lib/x.so"));
  ASSERT_TRUE(reg.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment"));
  ASSERT_TRUE(reg.CreateKey("CLSID\\{B}\\Control"));
  EXPECT_EQ(reg.GetValue("clsid\\{a}\\inprocserver32"), "/lib/x.so");
  EXPECT_EQ(reg.GetValue("CLSID\\{A}\\InprocServer32", "threadingmodel"), "Apartment");
  EXPECT_TRUE(reg.KeyExists("CLSID\\{B}"));  // parents come with their children
  // SubKeys lists only the immediate children, in their stored case, though "clsid" was asked in
  // lower case.
  EXPECT_EQ(reg.SubKeys("clsid"), (std::vector<std::string>{"{A}", "{B}"}));
  EXPECT_FALSE(reg.GetValue("CLSID\\{B}\\Control"));  // a key without values

  ASSERT_TRUE(reg.Save());
  // A second object on the same path reads the saved file, and equal Text() means the written text
  // reads back unchanged.
  RegistryFile again(reg.path());
  EXPECT_EQ(again.Text(), reg.Text());
  EXPECT_EQ(again.GetValue("CLSID\\{A}\\InprocServer32"), "/lib/x.so");
  EXPECT_TRUE(again.KeyExists("CLSID\\{B}\\Control"));

  // Deleting "{a}" takes its InprocServer32 child with it and leaves the sibling "{B}" tree alone.
  EXPECT_TRUE(again.DeleteTree("clsid\\{a}"));
  EXPECT_FALSE(again.KeyExists("CLSID\\{A}\\InprocServer32"));
  EXPECT_TRUE(again.KeyExists("CLSID\\{B}\\Control"));
  EXPECT_FALSE(again.DeleteTree("CLSID\\{A}"));
}

// Each call is refused and stores nothing, so Text() stays empty; nothing is saved, so the path is
// never touched.
TEST(RegistryFile, RefusesWhatTheFileCouldNotHold) {
  RegistryFile reg("/nonexistent/registry.ini");
  // A line break in a value, "]" in a key, "=" in a value name, an empty path segment from a
  // doubled backslash, a leading blank or surrounding quotes could not be written to a line-based
  // file and read back the same.
  EXPECT_FALSE(reg.SetValue("A", "", "line\nbreak"));
  EXPECT_FALSE(reg.SetValue("A]", "", "x"));
  EXPECT_FALSE(reg.SetValue("A", "n=v", "x"));
  EXPECT_FALSE(reg.SetValue("A\\\\B", "", "x"));
  EXPECT_FALSE(reg.SetValue("A", "", " padded"));
  EXPECT_FALSE(reg.SetValue("A", "", "\"quoted\""));
  EXPECT_EQ(reg.Text(), "");
}

// Lines that don't parse are skipped instead of failing the whole read: the unclosed "[CLSID\{A}"
// header yields no key, while the later well-formed section still reads.
TEST(RegistryFile, DamagedOrMissingFileReadsAsNotRegistered) {
  os::TestTempDir dir;
  std::string path = dir.Join("registry.ini");
  // Bytes that are not text, a header without its closing bracket, a line without "=", an empty
  // name and a bare "[".
  static const char kDamaged[] =
      "\x00\xff[CLSID\\{A}\nInprocServer32\n[ZELVIO.X\\CLSID]\n@=not-a-guid\n=\n[\n";
  ASSERT_TRUE(os::WriteFileAtomically(path, std::string(kDamaged, sizeof kDamaged - 1)));
  RegistryFile reg(path);
  EXPECT_FALSE(reg.GetValue("CLSID\\{A}\\InprocServer32"));
  EXPECT_EQ(reg.GetValue("ZELVIO.X\\CLSID"), "not-a-guid");
  // A file that does not exist reads as empty rather than as an error.
  RegistryFile missing(dir.Join("none.ini"));
  EXPECT_EQ(missing.Text(), "");
}

// Values only quotes in the file can hold (another program wrote them so) keep their blanks and
// quotes when the file is written again.
TEST(RegistryFile, QuotedValuesReadFromTheFileSurviveASave) {
  os::TestTempDir dir;
  const std::string path = dir.Join("registry.ini");
  // The outer quotes are stripped on read and everything inside is kept: the tab, the form feed,
  // the inner quotes, and the unmatched opening quote of "half", which stays part of the value.
  ASSERT_TRUE(os::WriteFileAtomically(path,
                                      "[K]\n"
                                      "@=\"/opt/a b/x.so \"\n"
                                      "lead=\"\tx\"\n"
                                      "feed=\"x\f\"\n"
                                      "own=\"\"q\"\"\n"
                                      "single=\"'s'\"\n"
                                      "half=\"h\n"));
  RegistryFile reg(path);
  const std::vector<std::pair<std::string, std::string>> kValues = {
      {"", "/opt/a b/x.so "}, {"lead", "\tx"},   {"feed", "x\f"},
      {"own", "\"q\""},       {"single", "'s'"}, {"half", "\"h"}};
  for (const auto& [name, value] : kValues) EXPECT_EQ(reg.GetValue("K", name), value) << name;
  // Adding one plain value makes Save rewrite the whole file, so the quoted values must be written
  // back in a form that reads the same.
  ASSERT_TRUE(reg.SetValue("K", "new", "plain"));
  ASSERT_TRUE(reg.Save());
  RegistryFile again(path);
  for (const auto& [name, value] : kValues) EXPECT_EQ(again.GetValue("K", name), value) << name;
  EXPECT_EQ(again.Text(), reg.Text());
}

TEST(RegistryFile, SaveBelowAFileFails) {
  os::TestTempDir dir;
  // A file where the folder should be: no user, root included, can write below it.
  ASSERT_TRUE(os::WriteFileAtomically(dir.Join("blocker"), "x"));
  // The parent "blocker" is a regular file, so no folder can be made there, and Save must return
  // false without leaving a file.
  RegistryFile blocked(dir.Join("blocker/registry.ini"));
  blocked.SetValue("A", "", "1");
  EXPECT_FALSE(blocked.Save());

  EXPECT_FALSE(os::FileExists(dir.Join("blocker/registry.ini")));
}

TEST(RegistryFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  os::TestTempDir dir;
  const std::string path = dir.Join("registry.ini");
  // Larger than any registry file is read: a sparse file, so the test stays cheap.
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // truncate extends the empty file to 65 MiB without writing any data blocks.
  ASSERT_EQ(truncate(path.c_str(), 65 * 1024 * 1024), 0);
  RegistryFile reg(path);
  EXPECT_FALSE(reg.GetValue("A"));  // reads as not registered
  reg.SetValue("A", "", "1");
  // A file that was not read is not replaced, so its contents cannot be lost; the size check below
  // confirms it.
  EXPECT_FALSE(reg.Save());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 65 * 1024 * 1024);
}

// A registry file made read-only (mode 444) is read, and stays byte for byte: the registration
// fails, whether another user (as root: nobody) or the file's owner (root too) registers.
TEST(RegistryFile, AFileMadeReadOnlyIsNeverWrittenOver) {
  // Runs the same check twice, once in this process and once through RunAsOtherUser, each time
  // with a fresh directory.
  for (const bool by_owner : {false, true}) {
    SCOPED_TRACE(by_owner ? "by its owner" : "by another user");
    os::TestTempDir dir;
    // The directory is writable by everyone, so only the file's own 0444 mode can stop the write.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.Join("registry.ini");
    // The lines end in CRLF, and ReadFileBytes below must return these exact bytes, so any rewrite
    // fails the test, even one that only changes the line ends.
    const std::string bytes = "[CLSID\\{A}\\InprocServer32]\r\n@=/lib/x.so\r\n";
    ASSERT_TRUE(os::WriteFileAtomically(path, bytes));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // Returns 2 if the file did not read correctly, 1 if Save wrote over it, and 0 for the
    // expected refusal.
    const std::function<int()> piece = [&] {
      RegistryFile reg(path);
      if (reg.GetValue("CLSID\\{A}\\InprocServer32") != "/lib/x.so") return 2;
      reg.SetValue("A", "", "1");
      return reg.Save() ? 1 : 0;
    };
    EXPECT_EQ(by_owner ? piece() : os::RunAsOtherUser(piece), 0);
    EXPECT_EQ(os::ReadFileBytes(path), bytes);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
}

TEST(Registration, CategoryDescriptionIsCutAt127Characters) {
  RegistryFile reg("/nonexistent/registry.ini");
  const CATID cat{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  std::string longer;
  // "类" is three bytes in UTF-8 but one UTF-16 unit, so the 130 copies must come back as 127
  // units.
  for (int i = 0; i < 130; ++i) longer += "类";
  ASSERT_TRUE(CreateComponentCategory(reg, cat, 0x409, longer));
  std::string stored = *reg.GetValue("Component Categories\\" + GuidToString(cat), "409");
  EXPECT_EQ(Utf8ToUtf16(stored).size(), 127u);
  // Registering again replaces the stored description.
  ASSERT_TRUE(CreateComponentCategory(reg, cat, 0x409, "short"));
  EXPECT_EQ(reg.GetValue("Component Categories\\" + GuidToString(cat), "409"), "short");
}

}  // namespace
}  // namespace platform::com
