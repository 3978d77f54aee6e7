// Tests of the path helpers: lookups of Windows-spelled names, removal that never follows a
// link, the private temporary folder, whole-file reads and writes.
#include "platform/os/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/os/paths_internal.h"
#include "platform/os/test_other_user.h"
#include "platform/os/test_temp_dir.h"

namespace platform::os {
namespace {

TEST(Paths, FindCaseInsensitive) {
  TestTempDir dir;
  ASSERT_TRUE(ForceDirectories(dir.Join("Router/Plugins")));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("Router/Router.ini"), "x"));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("Router/Plugins/TP.so"), "x"));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("file"), "x"));
  struct Case {
    const char* relative;
    const char* expected;  // below the folder; nullptr: not found
  };
  const Case cases[] = {
      {"Router\\Router.ini", "Router/Router.ini"},
      {"ROUTER\\router.INI", "Router/Router.ini"},
      {"router/plugins\\tp.so", "Router/Plugins/TP.so"},
      {"./Router/Router.ini", "Router/Router.ini"},
      {"Router", "Router"},
      {"Router\\Missing.ini", nullptr},
      {"Router\\..\\file", nullptr},
      {"..\\etc", nullptr},
      {"Router\\\\Router.ini", nullptr},
      {"", nullptr},
      {"file\\inner", nullptr},  // a file is no folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto found = FindCaseInsensitive(dir.path(), c.relative);
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir.Join(c.expected));
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

TEST(Paths, FindCaseInsensitivePrefersTheExactName) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFileAtomically(dir.Join("a.ini"), "1"));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("A.ini"), "2"));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("B.INI"), "3"));
  ASSERT_TRUE(WriteFileAtomically(dir.Join("b.Ini"), "4"));
  EXPECT_EQ(*FindCaseInsensitive(dir.path(), "a.ini"), dir.Join("a.ini"));
  EXPECT_EQ(*FindCaseInsensitive(dir.path(), "A.ini"), dir.Join("A.ini"));
  // No exact match: the first in byte order, every time.
  EXPECT_EQ(*FindCaseInsensitive(dir.path(), "b.ini"), dir.Join("B.INI"));
}

// A program file and its data folder differ only in case; each kind finds its own.
TEST(Paths, FindCaseInsensitiveByKind) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFileAtomically(dir.Join("maltessa"), "x"));
  ASSERT_TRUE(ForceDirectories(dir.Join("Maltessa")));
  ASSERT_TRUE(ForceDirectories(dir.Join("Docs")));
  struct Case {
    const char* relative;
    PathKind kind;
    const char* expected;  // nullptr: not found
  };
  const Case cases[] = {
      {"maltessa", PathKind::kFolder, "Maltessa"},
      {"MALTESSA", PathKind::kFile, "maltessa"},
      {"Maltessa", PathKind::kFile, "maltessa"},
      {"maltessa", PathKind::kAny, "maltessa"},
      {"docs", PathKind::kFile, nullptr},
      {"docs", PathKind::kFolder, "Docs"},
      {".", PathKind::kFile, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto found = FindCaseInsensitive(dir.path(), c.relative, c.kind);
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir.Join(c.expected));
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

TEST(Paths, RemoveDirectoryTreeNeverFollowsLinks) {
  TestTempDir outside;
  ASSERT_TRUE(WriteFileAtomically(outside.Join("precious"), "keep"));
  TestTempDir dir;
  const std::string tree = dir.Join("tree");
  ASSERT_TRUE(ForceDirectories(tree + "/a/b/c"));
  ASSERT_TRUE(WriteFileAtomically(tree + "/a/b/c/f", "x"));
  ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/link_to_dir").c_str()), 0);
  ASSERT_EQ(symlink(outside.Join("precious").c_str(), (tree + "/link_to_file").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (tree + "/dangling").c_str()), 0);

  EXPECT_TRUE(RemoveDirectoryTree(tree));
  EXPECT_FALSE(DirectoryExists(tree));
  EXPECT_EQ(*ReadFileBytes(outside.Join("precious")), "keep");

  // A link given as the tree itself goes as a link; its target stays.
  const std::string link = dir.Join("link");
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  EXPECT_TRUE(RemoveDirectoryTree(link));
  EXPECT_TRUE(FileExists(outside.Join("precious")));
  EXPECT_TRUE(RemoveDirectoryTree(dir.Join("never-was")));
}

TEST(Paths, PrivateTempFolderIsOursAndRefusesLinks) {
  TestTempDir tmp;
  const std::string uid = std::to_string(geteuid());
  const std::string usual = tmp.Join("zv-" + uid);

  std::string folder = internal::MakePrivateTempFolder("", tmp.path());
  EXPECT_EQ(folder, usual);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A folder of ours left with loose bits is tightened: the group and others lose theirs, and
  // the owner's bits stay as they are, so a folder its owner made read-only stays so.
  struct Tightening {
    mode_t before;
    mode_t after;
  };
  for (const Tightening& t :
       {Tightening{0777, 0700}, Tightening{0755, 0700}, Tightening{0555, 0500},
        Tightening{0705, 0700}, Tightening{0500, 0500}, Tightening{0700, 0700}}) {
    SCOPED_TRACE(t.before);
    ASSERT_EQ(chmod(folder.c_str(), t.before), 0);
    EXPECT_EQ(internal::MakePrivateTempFolder("", tmp.path()), usual);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, t.after);
  }
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);

  // The usual name planted as a link to somebody's folder: never used, a fresh name instead.
  ASSERT_TRUE(RemoveDirectoryTree(usual));
  TestTempDir planted;
  ASSERT_EQ(symlink(planted.path().c_str(), usual.c_str()), 0);
  folder = internal::MakePrivateTempFolder("", tmp.path());
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder, usual);
  EXPECT_EQ(folder.rfind(usual + "-", 0), 0u);
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A private runtime folder is preferred; a loose one is not used.
  TestTempDir runtime;
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  EXPECT_EQ(internal::MakePrivateTempFolder(runtime.path(), tmp.path()), runtime.Join("zv-" + uid));
  ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
  EXPECT_NE(internal::MakePrivateTempFolder(runtime.path(), tmp.path()).rfind(runtime.path(), 0),
            0u);
  EXPECT_EQ(internal::MakePrivateTempFolder("", "relative"), "");

  const std::string real = PrivateTempFolder();
  ASSERT_FALSE(real.empty());
  EXPECT_TRUE(DirectoryExists(real));
}

TEST(Paths, UserDirsFile) {
  static const char kText[] =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
      "XDG_MUSIC_DIR=\"$HOME/\"\n"
      "XDG_VIDEOS_DIR=relative\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\0lic\"\n";  // a NUL would cut the path: broken line
  const std::string_view kFile(kText, sizeof kText - 1);
  struct Case {
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR", "/home/u/Bureau"},
      {"XDG_DOCUMENTS_DIR", "/data/docs"},
      {"XDG_MUSIC_DIR", ""},  // disabled: points at home itself
      {"XDG_VIDEOS_DIR", ""},
      {"XDG_PICTURES_DIR", ""},
      {"XDG_PUBLICSHARE_DIR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(internal::UserDirFromConfig(kFile, c.key, "/home/u"), c.expected);
  }
}

TEST(Paths, JoinAndProgramNames) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/", "b"), "/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("/a", ""), "/a");

  EXPECT_EQ(ProgramFile().rfind('/'), ProgramFolder().size());
  SetProgramFileForTesting("/opt/suite/quorvin.exe");
  EXPECT_EQ(ProgramFile(), "/opt/suite/quorvin.exe");
  EXPECT_EQ(ProgramFolder(), "/opt/suite");
  EXPECT_EQ(ProgramName(), "quorvin");
  SetProgramFileForTesting("");
  EXPECT_EQ(ProgramName(), "platform_os_test");
}

// A program whose file was replaced while it ran (a rebuild, a package upgrade) still knows its
// own name: the kernel then reports its file as "PATH (deleted)", and that name would lead to a
// settings folder, language files and a skin of another name.
TEST(Paths, ProgramNameAfterItsFileWasReplaced) {
  if (getenv("PATHS_TEST_REPLACED_CHILD")) {  // the copy below: its own file goes first
    const std::string file = ProgramFile();
    ASSERT_EQ(unlink(file.c_str()), 0) << file;
    std::printf("file=%s\nfolder=%s\nname=%s\n", ProgramFile().c_str(), ProgramFolder().c_str(),
                ProgramName().c_str());
    return;
  }
  TestTempDir dir;
  const std::string copy = dir.Join("quorvin");
  std::filesystem::copy_file(ProgramFile(), copy);
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  const std::string command = "PATHS_TEST_REPLACED_CHILD=1 '" + copy +
                              "' --gtest_filter=Paths.ProgramNameAfterItsFileWasReplaced";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(child), 0) << out;
  EXPECT_NE(out.find("file=" + copy + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("folder=" + dir.path() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name=quorvin\n"), std::string::npos) << out;
}

TEST(Paths, ConfigAndSpecialFolders) {
  const std::string before = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  TestTempDir home;
  const std::string config = home.Join("cfg");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(UserConfigFolder(), config);
  EXPECT_TRUE(DirectoryExists(config));
  EXPECT_EQ(GetSpecialFolder(SpecialFolder::kAppData), config);
  ASSERT_TRUE(WriteFileAtomically(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/x/Desk\"\n"));
  EXPECT_EQ(GetSpecialFolder(SpecialFolder::kDesktop), "/x/Desk");
  EXPECT_EQ(GetSpecialFolder(SpecialFolder::kSystem), "/usr/lib");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_NE(UserConfigFolder(), "relative/ignored");
  if (before.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  }
}

TEST(Paths, ReadAndWriteWholeFiles) {
  TestTempDir dir;
  const std::string path = dir.Join("f.bin");
  const std::string bytes("a\0b\r\n", 5);
  ASSERT_TRUE(WriteFileAtomically(path, bytes));
  EXPECT_EQ(*ReadFileBytes(path), bytes);
  EXPECT_FALSE(ReadFileBytes(path, 4).has_value());  // larger than allowed
  EXPECT_FALSE(ReadFileBytes(dir.Join("missing")).has_value());
  EXPECT_FALSE(ReadFileBytes(dir.path()).has_value());  // a folder
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadFileBytes(dir.Join("fifo")).has_value());  // refused, not a hang

  // Replacing keeps the mode; a failed write leaves no temporary file behind.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteFileAtomically(path + "/below-a-file", "x"));
  EXPECT_FALSE(WriteFileAtomically(dir.path() + "/", "x"));
  ASSERT_TRUE(ForceDirectories(dir.Join("sub/deeper")));
  EXPECT_FALSE(ForceDirectories(path + "/sub"));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_TRUE(DirectoryExists(dir.Join("sub/deeper")));
}

// A file whose mode keeps the writer out stays byte for byte though the folder would let the
// rename replace it; a missing file may be created. Run as a user other than root, who may
// write any file.
TEST(Paths, AFileTheUserMayNotWriteIsNotReplaced) {
  TestTempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.Join("kept");
  ASSERT_TRUE(WriteFileAtomically(path, "mine"));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const int result = RunAsOtherUser([&] {
    if (MayReplaceFile(path) || WriteFileAtomically(path, "new")) return 1;
    if (!MayReplaceFile(dir.Join("new")) || !WriteFileAtomically(dir.Join("new"), "x")) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileBytes(path), "mine");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(ReadFileBytes(dir.Join("new")), "x");
}

// A file or a folder with no write bit for anyone is kept from whoever runs the program, root
// included, though root's rights pass over modes; a file with some write bit is written by its
// owner (and by root, as an editor run by root does). Run by the test's own user.
TEST(Paths, NoWriteBitForAnyoneKeepsAFileFromEveryUser) {
  struct Case {
    const char* what;
    mode_t file;    // 0: no file there yet
    mode_t folder;  // the folder's mode once the file is in place
    bool link;      // the path is a link, beside the folder, to the file
    bool replaced;
  };
  const Case cases[] = {
      {"made read-only, mode 444", 0444, 0755, false, false},
      {"mode 400", 0400, 0755, false, false},
      {"a link to a file made read-only", 0444, 0755, true, false},
      {"in a folder made read-only, mode 555", 0644, 0555, false, false},
      {"a new file in a folder made read-only", 0, 0555, false, false},
      {"a link to a file in a folder made read-only", 0644, 0555, true, false},
      {"the owner's write bit alone, mode 200", 0200, 0755, false, true},
      {"in a folder of mode 500", 0644, 0500, false, false},
      {"mode 644", 0644, 0755, false, true},
      {"a new file", 0, 0755, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir dir;
    ASSERT_TRUE(ForceDirectories(dir.Join("folder")));
    const std::string file = dir.Join("folder/settings.ini");
    const std::string path = c.link ? dir.Join("settings.ini") : file;
    if (c.file != 0) {
      ASSERT_TRUE(WriteFileAtomically(file, "mine"));
      ASSERT_EQ(chmod(file.c_str(), c.file), 0);
    }
    if (c.link) {
      ASSERT_EQ(symlink("folder/settings.ini", path.c_str()), 0);
    }
    ASSERT_EQ(chmod(dir.Join("folder").c_str(), c.folder), 0);
    EXPECT_EQ(MayReplaceFile(path), c.replaced);
    EXPECT_EQ(WriteFileAtomically(path, "new"), c.replaced);
    ASSERT_EQ(chmod(dir.Join("folder").c_str(), 0755), 0);
    struct stat st;
    if (c.file != 0) {
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.file);
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    }
    EXPECT_EQ(ReadFileBytes(file), c.replaced    ? std::optional<std::string>("new")
                                   : c.file != 0 ? std::optional<std::string>("mine")
                                                 : std::nullopt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Join("folder")),
                            std::filesystem::directory_iterator()),
              c.file != 0 || c.replaced ? 1 : 0)
        << "no temporary file left";
  }
}

}  // namespace
}  // namespace platform::os
