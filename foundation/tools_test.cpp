// File and folder helpers on a real temporary tree; the program's file and the per-user folder
// are pointed into it.
#include "foundation/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "foundation/test_temp_dir.h"
#include "platform/os/paths.h"
#include "testing/http_server.h"

namespace {

namespace fs = std::filesystem;

// The fixture creates an empty program file under tmp_/app and points the platform's program-file
// override at it, so the folder helpers resolve inside the temporary tree.
class ToolsFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "app");
    tmp_.Write("app/quorvin", "");
    // The override stays in force until TearDown clears it with an empty path, so later tests see
    // the real program file again.
    platform::os::SetProgramFileForTesting(tmp_ / "app/quorvin");
  }
  void TearDown() override { platform::os::SetProgramFileForTesting(""); }

  TestTempDir tmp_;
  // Declared after tmp_ because its initializer uses tmp_'s path, and members are built in
  // declaration order; being destroyed first, it restores XDG_CONFIG_HOME while the tree still
  // exists.
  ScopedEnv config_{"XDG_CONFIG_HOME", tmp_ / "cfg"};
};

// The app dir is the program file's folder with a trailing slash, and the per-user special folder
// follows XDG_CONFIG_HOME, also slash-terminated.
TEST_F(ToolsFolders, AppDirAndSpecialAppFolder) {
  EXPECT_EQ(Tools::ModuleFileName(), tmp_ / "app/quorvin");
  EXPECT_EQ(TTools::GetAppDir(), tmp_ / "app/");
  EXPECT_EQ(TTools::GetSpecialFolder(TTools::CSIDL_APPDATA, false), tmp_ / "cfg/");

  // The app folder is the special folder plus the program file's name; passing true must also
  // create it on disk.
  const std::string folder = TTools::GetSpecialAppFolder(26, true);
  EXPECT_EQ(folder, tmp_ / "cfg/quorvin/");
  EXPECT_TRUE(fs::is_directory(folder));
  // An identifier the helper does not know yields an empty string even when creation is asked for.
  EXPECT_EQ(TTools::GetSpecialFolder(12345, true), "") << "unknown identifier";
}

// XDG_CONFIG_HOME points beneath a regular file, so the folder can never be created; both helpers
// must then return "" rather than a path that does not exist.
TEST_F(ToolsFolders, SpecialFolderThatCannotBeMadeIsEmpty) {
  tmp_.Write("blocker", "a regular file");
  // This local ScopedEnv overrides the fixture's config_ for this test only.
  ScopedEnv config("XDG_CONFIG_HOME", tmp_ / "blocker/cfg");
  EXPECT_EQ(TTools::GetSpecialFolder(TTools::CSIDL_APPDATA, true), "");
  EXPECT_EQ(TTools::GetSpecialAppFolder(TTools::CSIDL_APPDATA, true), "");
}

TEST(Tools, TempDirIsPrivateAndEndsInSlash) {
  const std::string dir = TTools::GetTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask 077 keeps the group and other permission bits, so zero means only the owner can reach
  // the folder.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST(Tools, ForceDirectories) {
  TestTempDir tmp;
  tmp.Write("file", "x");
  // An empty path and an already existing folder both count as success.
  EXPECT_TRUE(TTools::ForceDirectories(""));
  EXPECT_TRUE(TTools::ForceDirectories(tmp.path()));
  EXPECT_TRUE(TTools::ForceDirectories(tmp / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(TTools::ForceDirectories(tmp / "d/e/f"));
  EXPECT_TRUE(fs::is_directory(tmp / "d/e/f"));
  // A regular file in the middle of the path cannot become a folder, so the call must report
  // failure.
  EXPECT_FALSE(TTools::ForceDirectories(tmp / "file/x/y")) << "a path through a regular file";
}

TEST(Tools, DeleteDirectory) {
  // The same tree is deleted twice over, once keeping the emptied root and once removing it.
  for (const bool remove_root : {false, true}) {
    SCOPED_TRACE(remove_root);
    TestTempDir tmp;
    const std::string outside = tmp.Write("outside/keep.txt", "keep");
    tmp.Write("tree/a.txt", "a");
    tmp.Write("tree/sub/b.txt", "b");
    tmp.Write("tree/sub/deeper/c.txt", "c");
    // A read-only file and a folder without write permission (0500, so its entries cannot be
    // unlinked as it stands) check that deletion still succeeds on such entries.
    chmod((tmp / "tree/a.txt").c_str(), 0444);
    chmod((tmp / "tree/sub/deeper").c_str(), 0500);
    // One link to a folder and one to a file, both pointing outside the tree, must be removed as
    // links.
    fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/link");
    fs::create_symlink(outside, tmp / "tree/filelink");

    EXPECT_TRUE(TTools::DeleteDirectory(tmp / "tree", remove_root));
    EXPECT_EQ(fs::exists(tmp / "tree"), !remove_root);
    if (!remove_root) {
      EXPECT_TRUE(fs::is_empty(tmp / "tree"));
    }
    EXPECT_EQ(TestTempDir::Read(outside), "keep") << "links are removed, never followed";
  }
}

TEST(Tools, DeleteDirectoryOfALinkRemovesOnlyTheLink) {
  TestTempDir tmp;
  tmp.Write("target/keep.txt", "keep");
  fs::create_directory_symlink(tmp / "target", tmp / "link");
  // With a trailing slash the path still names the link; the target's file must survive, so the
  // link is not descended into.
  EXPECT_TRUE(TTools::DeleteDirectory(tmp / "link/", false));
  EXPECT_TRUE(fs::exists(tmp / "target/keep.txt"));
  EXPECT_TRUE(TTools::DeleteDirectory(tmp / "link", true));
  EXPECT_FALSE(fs::is_symlink(tmp / "link"));
  EXPECT_TRUE(fs::exists(tmp / "target/keep.txt"));
  // An empty path and a missing path both report success, with nothing to delete.
  EXPECT_TRUE(TTools::DeleteDirectory("", true));
  EXPECT_TRUE(TTools::DeleteDirectory(tmp / "missing", true));
}

TEST(Tools, SplitString) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> pieces;
  };
  // Each separator occurrence ends a piece, so leading, trailing and doubled separators give empty
  // pieces; an empty separator leaves the text whole, and matching is case-sensitive.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}}, {"", ",", {""}},      {"a,", ",", {"a", ""}},
      {",a", ",", {"", "a"}},        {"abc", "", {"abc"}}, {"a\r\nb\r\n", "\r\n", {"a", "b", ""}},
      {"aXbxc", "x", {"aXb", "c"}},  // case-sensitive
      {"a::b", "::", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The list starts non-empty so the test can see that results are appended after existing
    // entries.
    std::vector<std::string> list = {"kept"};
    TTools::SplitString(c.text, c.sep, list);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(list, expected) << "appends, never clears";
  }
}

TEST(Tools, MatchesMask) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // Matching ignores case, '?' stands for exactly one character, "*.*" accepts a name without a
  // dot, the mask must cover the whole name, and "*abd" on "abcabd" needs the star to retry past
  // the first "ab".
  const Case cases[] = {
      {"quorvin.len", "*.l*", true},  {"quorvin.LCN", "*.l*", true},
      {"quorvin.txt", "*.l*", false}, {"readme", "*.*", true},
      {"a.txt", "?.txt", true},       {"ab.txt", "?.txt", false},
      {"a.len.bak", "*.len", false},  {"x.len", "*.LEN", true},
      {"abcabd", "*abd", true},       {"", "*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(TTools::MatchesMask(c.name, c.mask), c.match);
  }
}

// Strips the folder prefix from each found path so expectations stay relative; it assumes each
// Text begins with that prefix.
std::vector<std::string> Texts(const TTaggedStrings& list, const std::string& prefix) {
  std::vector<std::string> out;
  for (const TStringItem& item : list) out.push_back(item.Text.substr(prefix.size()));
  return out;
}

TEST(Tools, FindFiles) {
  TestTempDir tmp;
  tmp.Write("lang/quorvin.len", "");
  tmp.Write("lang/quorvin.lcn", "");
  tmp.Write("lang/notes.txt", "");
  tmp.Write("lang/other.dat", "");
  tmp.Write("lang/sub/deep.len", "");
  fs::create_directory(tmp / "lang/folder.lxx");  // a folder matching the mask is no file
  const std::string dir = tmp / "lang/";

  struct Case {
    const char* what;
    const char* masks;
    bool recurse;
    bool no_dup;
    std::vector<std::string> found;
  };
  // Masks may be split by ';' or '|'; the expected lists show results grouped per mask in mask
  // order, names within a mask ascending, and a subfolder's files after the folder's own. The
  // folder folder.lxx matches "*.l*" yet never appears.
  const Case cases[] = {
      {"two kinds", "*.l*;*.txt", false, true, {"quorvin.lcn", "quorvin.len", "notes.txt"}},
      {"twice without NoDup",
       "*.len|*.l*",
       false,
       false,
       {"quorvin.len", "quorvin.lcn", "quorvin.len"}},
      {"once with NoDup", "*.len|*.l*", false, true, {"quorvin.len", "quorvin.lcn"}},
      {"recursive", "*.len", true, true, {"quorvin.len", "sub/deep.len"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTaggedStrings list;
    TTools::FindFiles(list, tmp / "lang", c.masks, c.recurse, nullptr, c.no_dup);
    EXPECT_EQ(Texts(list, dir), c.found);
  }

  int asked = 0;
  TTaggedStrings list;
  // With one subfolder the callback runs once, and its false answer keeps sub/deep.len out of the
  // results.
  TTools::FindFiles(
      list, dir, "*.len", true, [&] { return ++asked, false; }, true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Texts(list, dir), std::vector<std::string>{"quorvin.len"}) << "callback stops descent";

  TTaggedStrings none;
  // An empty folder path and a missing folder both add nothing rather than failing.
  TTools::FindFiles(none, "", "*.*", true, nullptr, true);
  TTools::FindFiles(none, tmp / "missing", "*.*", true, nullptr, true);
  EXPECT_TRUE(none.empty());
}

TEST(Tools, FindFilesTagsWithPackedLastWriteTime) {
  TestTempDir tmp;
  const std::string file = tmp.Write("a.len", "");
  struct tm local {};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 4;  // May
  local.tm_mday = 17;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // A value of -1 lets mktime decide whether daylight saving applies, so the given wall-clock time
  // is kept.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  fs::last_write_time(
      file, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
  // Fields from high to low bits: year as an offset from the format's base year (41 here), month
  // counted from 1 (tm_mon 4 becomes 5), day 17, hour 13, minute 45, and seconds halved (31
  // becomes 15).
  const int32_t expected = (41 << 25) | (5 << 21) | (17 << 16) | (13 << 11) | (45 << 5) | 15;
  EXPECT_EQ(TTools::PackedDateTime(when), expected);
  TTaggedStrings list;
  TTools::FindFiles(list, tmp.path(), "*.len", false, nullptr, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Tag, expected);
}

TEST(Tools, BasicAuthorizationStaysOnOneLine) {
  EXPECT_EQ(TTools::BasicAuthorization("user", ""), "Basic dXNlcjo=");
  const std::string header = TTools::BasicAuthorization(std::string(30, 'u'), std::string(30, 'p'));
  EXPECT_EQ(header.find_first_of("\r\n"), std::string::npos);
  // The credentials are 30 + 1 (the colon) + 30 = 61 bytes, which round up to 21 groups of three,
  // each encoded as four characters; "Basic " adds 6.
  EXPECT_EQ(header.size(), 6u + 84u);  // 61 bytes make 84 characters
}

}  // namespace

namespace {

class ToolsHttp : public ::testing::Test {
 protected:
  // A zero from Start fails setup, so no test runs without a live server.
  void SetUp() override { ASSERT_NE(server_.Start(), 0); }
  fakes::HttpServer server_;
};

TEST_F(ToolsHttp, HttpGetReturnsBodyWhateverTheStatus) {
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    std::string content;
  };
  // The body comes back for any status, stops at the first NUL byte, and replaces whatever the
  // string held before.
  const Case cases[] = {
      {"200", fakes::Text(200, "var ip=\"10.0.0.5\";\r\n"), "var ip=\"10.0.0.5\";\r\n"},
      {"401 with a page", fakes::Text(401, "<html>401 Unauthorized</html>"),
       "<html>401 Unauthorized</html>"},
      {"cut at NUL", fakes::Text(200, std::string("ab\0cd", 5)), "ab"},
      {"empty", fakes::Text(200, ""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Handle("/cgi", c.reply);
    std::string content = "old";
    EXPECT_TRUE(TTools::HttpGet(server_.Url("/cgi"), content, 3000, "", ""));
    EXPECT_EQ(content, c.content);
  }
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Header("User-Agent"), "RoRA");
}

TEST_F(ToolsHttp, HttpGetCutsBodyAtCap) {
  // A body 5000 bytes over the cap is cut to exactly kHttpGetCap bytes, and the call still
  // succeeds.
  server_.Handle("/big", fakes::Text(200, std::string(TTools::kHttpGetCap + 5000, 'x')));
  std::string content;
  EXPECT_TRUE(TTools::HttpGet(server_.Url("/big"), content, 5000, "", ""));
  EXPECT_EQ(content, std::string(TTools::kHttpGetCap, 'x'));
}

TEST_F(ToolsHttp, AuthorizationRules) {
  server_.Handle("/a", fakes::Text(200, "ok"));
  struct Case {
    const char* user;
    const char* pwd;
    const char* get_header;     // what HttpGet sends ("" none): both must be given
    const char* exists_header;  // what UrlExists sends: either is enough
  };
  // HttpGet sends the header only when both user and password are non-empty, while UrlExists sends
  // it when either one is.
  const Case cases[] = {
      {"", "", "", ""},
      {"user", "", "", "Basic dXNlcjo="},
      {"", "pw", "", "Basic OnB3"},
      {"admin", "123", "Basic YWRtaW46MTIz", "Basic YWRtaW46MTIz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.pwd);
    std::string content;
    ASSERT_TRUE(TTools::HttpGet(server_.Url("/a"), content, 3000, c.user, c.pwd));
    EXPECT_EQ(server_.Requests().back().Header("Authorization"), c.get_header);
    ASSERT_TRUE(TTools::UrlExists(server_.Url("/a"), 3000, c.user, c.pwd));
    EXPECT_EQ(server_.Requests().back().Header("Authorization"), c.exists_header);
  }
  // Long credentials still make one header line.
  std::string content;
  ASSERT_TRUE(TTools::HttpGet(server_.Url("/a"), content, 3000, std::string(30, 'u'),
                              std::string(30, 'p')));
  // The raw request is checked so that the header line ends right after its 84 characters, showing
  // the value was not wrapped onto a second line.
  const std::string raw = server_.Requests().back().raw;
  const size_t at = raw.find("Authorization: Basic ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(raw.find("\r\n", at) - at, std::string("Authorization: Basic ").size() + 84);
}

// Any HTTP answer counts, including 401 and 404; only a missing answer makes the URL absent.
TEST_F(ToolsHttp, UrlExistsForAnyAnswer) {
  server_.Handle("/page", fakes::Text(200, "hello"));
  server_.Handle("/locked", fakes::Text(401, "no"));
  EXPECT_TRUE(TTools::UrlExists(server_.Url("/page"), 3000, "", ""));
  EXPECT_TRUE(TTools::UrlExists(server_.Url("/locked"), 3000, "", ""));
  EXPECT_TRUE(TTools::UrlExists(server_.Url("/missing"), 3000, "", "")) << "404 is an answer";
}

TEST_F(ToolsHttp, UrlExistsWhenTheHeadersAreInEvenIfTheBodyNeverComes) {
  fakes::HttpReply headers_then_nothing = fakes::Text(200, "never sent");
  headers_then_nothing.stall_after_headers = true;
  server_.Handle("/slow", headers_then_nothing);
  // The time-out is far above what the test allows to pass: the answer must come from the
  // headers, not from the time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(TTools::UrlExists(server_.Url("/slow"), 60000, "", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A server that never answers within 300 ms, a stopped server and a malformed URL all fail, and
// HttpGet empties content instead of leaving its old value.
TEST_F(ToolsHttp, StallAndRefusalFail) {
  fakes::HttpReply stall;
  stall.stall = true;
  server_.Handle("/stall", stall);
  std::string content = "old";
  EXPECT_FALSE(TTools::HttpGet(server_.Url("/stall"), content, 300, "", ""));
  EXPECT_EQ(content, "");
  EXPECT_FALSE(TTools::UrlExists(server_.Url("/stall"), 300, "", ""));

  const std::string refused = server_.Url("/x");
  server_.Stop();
  content = "old";
  EXPECT_FALSE(TTools::HttpGet(refused, content, 300, "", ""));
  EXPECT_EQ(content, "");
  EXPECT_FALSE(TTools::UrlExists(refused, 300, "", ""));
  EXPECT_FALSE(TTools::HttpGet("not a url", content, 300, "", ""));
}

}  // namespace
