// The router list and the plug-in download: settings, the list file, fetching with its
// failure cases, the remote version and the stored one.
#include "wizard/router/router_list.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "foundation/str_res.h"
#include "platform/os/paths.h"
#include "platform/os/test_file_util.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/strings.h"
#include "testing/http_server.h"
#include "wizard/router/router_test_util.h"

namespace {

using routertest::ReadFile;
using routertest::WriteFile;

// A program folder of its own for each test.
class RouterList : public ::testing::Test {
 protected:
  // Points the program file into the test's temporary folder, so config.ini and the Router folder
  // are looked up there.
  void SetUp() override {
    platform::os::SetProgramFileForTesting(dir_.Join("quorvin"));
    StrRes::SetCurLangForTesting("en");
    // The fake clock takes the 500 ms wait after each download, and the shorter total timeout
    // keeps a hung fetch from stalling the suite.
    settings_.clock = &clock_;
    settings_.total_timeout_ms = 5000;
  }
  // Restores the language and the program file, which are process-wide, so the next test starts
  // from the defaults.
  void TearDown() override {
    StrRes::SetCurLangForTesting("en");
    platform::os::SetProgramFileForTesting("");
  }
  // Paths under the canonical "Router" folder; with no name, the folder itself.
  std::string Router(const std::string& name = "") const {
    return name.empty() ? dir_.Join("Router") : dir_.Join("Router/" + name);
  }

  platform::os::TestTempDir dir_;
  platform::os::FakeClock clock_;
  TRouterSettings settings_;
};

TEST_F(RouterList, SetupAddressesFallBackToTheMakersServer) {
  const std::string host = "https://maker.example";
  struct Case {
    const char* what;
    std::optional<std::string> config;  // nullopt: no config.ini
    std::string router_url, down_url;
  };
  // The "file without keys" case ends in "Router.txt" because ReadSetupUrls passes that spelling
  // as ReadString's default, while a missing file or an empty value takes the "router.txt"
  // fallback; the last two cases also write section or key names in other cases.
  const Case cases[] = {
      {"no file", std::nullopt, host + "/router/router.txt", host + "/router/"},
      {"file without keys", "[Setup]\r\n", host + "/router/Router.txt", host + "/router/"},
      {"empty values", "[SETUP]\r\nRouterUrl=\r\nDownDllURL=\r\n", host + "/router/router.txt",
       host + "/router/"},
      {"both given",
       "[Setup]\r\nrouterurl=http://127.0.0.1:1/l.txt\r\nDownDllURL=http://127.0.0.1:1/d/\r\n",
       "http://127.0.0.1:1/l.txt", "http://127.0.0.1:1/d/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's file is removed first, so the "no file" case really has none.
    std::filesystem::remove(dir_.Join("CONFIG.INI"));
    if (c.config) WriteFile(dir_.Join("CONFIG.INI"), *c.config);  // found in any case
    ReadSetupUrls(host);
    EXPECT_EQ(RouterUrl, c.router_url);
    EXPECT_EQ(DownDllURL, c.down_url);
  }
}

TEST(PluginFileName, OnlyBareNamesAndDllBecomesSo) {
  // Every reject gives an empty name: separators of either kind, control bytes, ".", "..", and a
  // ".." inside a name.
  const std::pair<const char*, const char*> cases[] = {
      {"tplink.dll", "tplink.so"},
      {"TPLINK.DLL", "TPLINK.so"},
      {"dlink.so", "dlink.so"},
      {"a..b.dll", ""},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"../x.dll", ""},
      {"sub/x.dll", ""},
      {"sub\\x.dll", ""},
      {"x\n.dll", ""},
      {"x\x7F.dll", ""},
  };
  for (const auto& [rpath, file] : cases) {
    EXPECT_EQ(PluginFileName(rpath), file) << rpath;
  }
}

TEST_F(RouterList, OffersUsableEntriesInTheCurrentLanguageWithTheirNumbers) {
  // The folder and the list are created in lower and upper case, so RouterFolder and FileInFolder
  // must find them regardless of case.
  std::filesystem::create_directory(dir_.Join("router"));
  const std::string list = dir_.Join("router/ROUTER.INI");
  WriteFile(list,
            "[Router]\r\nCount=2147483647\r\n"
            "[ROUTER]\r\n"
            "RenName1=TP-Link\r\nRcnName1=TP\xC1\xAA\r\nrpath1=tplink.dll\r\n"
            "RcnName2=D\xC1\xAA\r\nrpath2=dlink.dll\r\n"
            "RenName3=Evil\r\nrpath3=../../bin/evil.dll\r\n"
            "RenName4=NoFile\r\n"
            "RenName5=Netgear\r\nRPATH5=netgear.dll\r\n");
  EXPECT_EQ(RouterFolder(false), dir_.Join("router"));
  EXPECT_EQ(FileInFolder(RouterFolder(false), "Router.ini"), list);

  struct Case {
    const char* lang;
    std::vector<std::pair<std::string, int>> items;
  };
  // In "en", entry 2 has no English name, entry 3's rpath is a path and is rejected, entry 4 has
  // no rpath key, and entry 5 is found through "RPATH5"; "cn" yields entries 1 and 2, and "pl"
  // names nothing, so the read returns false.
  const Case cases[] = {
      {"en", {{"TP-Link", 1}, {"Netgear", 5}}},
      {"cn", {{"TP\xC1\xAA", 1}, {"D\xC1\xAA", 2}}},
      {"pl", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    StrRes::SetCurLangForTesting(c.lang);
    TStrings items;
    // A huge Count stops at the last entry the file names, at once.
    EXPECT_EQ(ReadRouterList(list, items), !c.items.empty());
    ASSERT_EQ(items.Count(), static_cast<int>(c.items.size()));
    for (int i = 0; i < items.Count(); ++i) {
      EXPECT_EQ(items.Strings(i), c.items[i].first);
      ASSERT_NE(items.Data<TRouter>(i), nullptr);
      EXPECT_EQ(items.Data<TRouter>(i)->Index, c.items[i].second);
      EXPECT_EQ(items.Data<TRouter>(i)->Name, c.items[i].first);
    }
  }
  TStrings none;
  // A list file that does not exist yields no items and false.
  EXPECT_FALSE(ReadRouterList(dir_.Join("missing.ini"), none));
}

// Entry numbers at the top of the int range are read like any other, at once: the read runs in
// a child process, so a loop that never ends fails the test instead of stalling it.
TEST_F(RouterList, EntriesAtTheTopOfTheNumberRangeEndTheReadAtOnce) {
  std::filesystem::create_directory(dir_.Join("Router"));
  const std::string list = dir_.Join("Router/Router.ini");
  struct Case {
    const char* what;
    std::string count;
    std::string entries;
    std::vector<std::pair<std::string, int>> items;
  };
  // The first case writes entry 2147483647 before entry 1 and still expects ascending order; the
  // second cuts entry 2147483647 off at Count; the third offers only keys that name no entry
  // (overflowing, leading zero, signed) and a name without an rpath.
  const Case cases[] = {
      {"the last number",
       "2147483647",
       "RenName2147483647=Top\r\nrpath2147483647=top.dll\r\n"
       "RenName1=First\r\nrpath1=first.dll\r\n",
       {{"First", 1}, {"Top", 2147483647}}},
      {"one below it",
       "2147483646",
       "RenName2147483646=Near\r\nrpath2147483646=near.dll\r\n"
       "RenName2147483647=Beyond\r\nrpath2147483647=beyond.dll\r\n",
       {{"Near", 2147483646}}},
      {"a number beyond the range and written oddly",
       "2147483647",
       "RenName2147483648=Over\r\nrpath2147483648=over.dll\r\n"
       "RenName7=Seven\r\nrpath07=seven.dll\r\nrpath-1=minus.dll\r\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(list, "[Router]\r\nCount=" + c.count + "\r\n[ROUTER]\r\n" + c.entries);
    // The pipe carries the child's items back as "name=index" lines for comparison.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      TStrings items;
      ReadRouterList(list, items);
      std::string out;
      for (int i = 0; i < items.Count(); ++i) {
        out += items.Strings(i) + "=" + std::to_string(items.Data<TRouter>(i)->Index) + "\n";
      }
      [[maybe_unused]] ssize_t n = write(pipe_fds[1], out.data(), out.size());
      // _exit ends the child without running the test framework's exit handlers or destructors in
      // the forked copy.
      _exit(0);
    }
    close(pipe_fds[1]);
    std::string got;
    bool ended = false;
    // The parent polls every 10 ms with WNOHANG instead of blocking, so it can kill a child that
    // is still reading after 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    char buffer[256];
    // Once the child has ended or been killed, and the parent has closed its own write end, reads
    // reach end of file.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(pipe_fds[0]);
    ASSERT_TRUE(ended) << "the list was still being read after 20 s";
    std::string want;
    for (const auto& [name, index] : c.items) want += name + "=" + std::to_string(index) + "\n";
    EXPECT_EQ(got, want);
  }
}

TEST_F(RouterList, DownloadReplacesTheTargetOnlyWithAWholeNonEmptyBody) {
  fakes::HttpServer server;
  ASSERT_NE(server.Start(), 0);
  // "/broken" announces ten bytes but closes after three, "/stall" sends headers and then nothing,
  // and "/big" exceeds the 64-byte cap set below.
  fakes::HttpReply broken = fakes::Text(200, "0123456789");
  broken.close_after_body_bytes = 3;
  fakes::HttpReply stall;
  stall.stall_after_headers = true;
  server.Handle("/ok", fakes::Text(200, "NEW"));
  server.Handle("/empty", fakes::Text(200, ""));
  server.Handle("/missing", fakes::Text(404, "Not Found"));
  server.Handle("/broken", broken);
  server.Handle("/big", fakes::Text(200, std::string(100, 'b')));
  server.Handle("/stall", stall);
  settings_.max_download_bytes = 64;
  // A 300 ms total timeout ends the stalled reply quickly.
  settings_.total_timeout_ms = 300;

  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {{"/ok", true},      {"/empty", false}, {"/missing", false},
                        {"/broken", false}, {"/big", false},   {"/stall", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = dir_.Join("plugin.so");
    WriteFile(target, "OLD");
    // A backup from an earlier case is removed, so any backup found afterwards comes from this
    // call alone.
    std::filesystem::remove(target + ".old");
    const int64_t before = clock_.NowMs();
    EXPECT_EQ(Download(server.Url(c.path), target, settings_), c.ok);
    EXPECT_EQ(clock_.NowMs() - before, 500);  // the wait, on the test's clock
    // No case, successful or not, leaves the temporary .ll file behind.
    EXPECT_FALSE(std::filesystem::exists(target + ".ll"));
    if (c.ok) {
      EXPECT_EQ(ReadFile(target), "NEW");
      EXPECT_EQ(ReadFile(target + ".old"), "OLD");
    } else {
      // A failed fetch leaves the old content and creates no backup.
      EXPECT_EQ(ReadFile(target), "OLD");
      EXPECT_FALSE(std::filesystem::exists(target + ".old"));
    }
  }
  // What was asked for, and how.
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  // Only the first request's headers are checked; every request is made by the same Download code.
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(requests[0].Header("Accept"), "text/html, */*");
  server.Stop();
}

TEST_F(RouterList, RemoteVersionComesFromAFreshCopyThatIsRemovedAfter) {
  fakes::HttpServer server;
  ASSERT_NE(server.Start(), 0);
  // The remote list holds Version1 only, so index 2 tests the empty result.
  server.Handle("/router/router.txt",
                fakes::Text(200, "[ROUTER]\r\nVersion1=1.9.0.0\r\nrpath1=tplink.dll\r\n"));
  // The lowercase config.ini points RouterUrl at the local server; ReadSetupUrls must run before
  // RemoteRouterVersion reads it.
  WriteFile(dir_.Join("config.ini"),
            "[Setup]\r\nRouterUrl=" + server.Url("/router/router.txt") + "\r\n");
  ReadSetupUrls("https://maker.example");
  EXPECT_EQ(RemoteRouterVersion(1, settings_), "1.9.0.0");
  EXPECT_EQ(RemoteRouterVersion(2, settings_), "");  // named nowhere: empty, not a failure
  EXPECT_TRUE(std::filesystem::exists(Router()));    // made as "Router"
  EXPECT_FALSE(std::filesystem::exists(Router("Router.tmp")));
  EXPECT_FALSE(std::filesystem::exists(Router("Router.tmp.old")));

  // Replacing the handler with a 404 makes the fetch fail, which gives nullopt rather than an
  // empty version.
  server.Handle("/router/router.txt", fakes::Text(404, ""));
  EXPECT_EQ(RemoteRouterVersion(1, settings_), std::nullopt);

  // The stored version goes into the existing list, whatever the case of its name.
  WriteFile(Router("ROUTER.ini"), "[Router]\r\nCount=1\r\n[ROUTER]\r\nrpath1=tplink.dll\r\n");
  EXPECT_TRUE(WriteRouterVersion(1, "1.9.0.0"));
  const std::string text = ReadFile(Router("ROUTER.ini"));
  EXPECT_NE(text.find("Version1=1.9.0.0"), std::string::npos) << text;
  // Passes when no separate Router.ini exists, or when, on a case-insensitive file system, it is
  // the same file as ROUTER.ini.
  EXPECT_FALSE(std::filesystem::exists(Router("Router.ini")) &&
               !std::filesystem::equivalent(Router("Router.ini"), Router("ROUTER.ini")));
  server.Stop();

  // A list that is not 8-bit text is not the place for it: the write is refused and the file
  // keeps every byte.
  const std::string utf16 = platform::os::Utf16("[ROUTER]\r\nrpath1=tplink.dll\r\n", false, true);
  WriteFile(Router("ROUTER.ini"), utf16);
  EXPECT_FALSE(WriteRouterVersion(1, "2.0.0.0"));
  EXPECT_EQ(ReadFile(Router("ROUTER.ini")), utf16);
}

}  // namespace
