// Tests of the wizard's shared state and common functions.
#include "wizard/shell/global.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QWidget>
#include <chrono>
#include <filesystem>

#include "foundation/str_res.h"
#include "foundation/str_res_test_fixture.h"
#include "platform/os/code_page.h"
#include "platform/os/single_instance.h"
#include "platform/ui/component.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/discovery/device_list.h"

namespace {

// Value starts as "preset" in each case, so an expected "preset" shows that GetJsVar left Value
// untouched.
TEST(GetJsVar, Cases) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    const char* expected;  // Value starts as "preset"
  };
  // "array name" shows that brackets in Name are matched literally. "value up to the first
  // semicolon" shows that the ";" search does not skip quoted text.
  const Case cases[] = {
      {"single quotes go", "var ddns_user='abc';\r\n", "ddns_user", "abc"},
      {"absent name keeps the preset", "var ddns_user='abc';\r\n", "ddns_pwd", "preset"},
      {"double quotes stay", "var ssid=\"my net\";\n", "ssid", "\"my net\""},
      {"number", "var a=1;\nvar port=8081;\n", "port", "8081"},
      {"no semicolon keeps the preset", "var port=8081\n", "port", "preset"},
      {"whole name only", "var ddns_username='long';\nvar ddns_user='short';\n", "ddns_user",
       "short"},
      {"prefix alone does not match", "var ddns_username='long';\n", "ddns_user", "preset"},
      {"empty value", "var x='';", "x", ""},
      {"inner quotes removed", "var x='it''s';", "x", "its"},
      {"array name", "var ap_ssid[0]='home';", "ap_ssid[0]", "home"},
      {"case-sensitive", "var PORT=1;", "port", "preset"},
      {"value up to the first semicolon", "var t='a;b';", "t", "a"},
      {"empty text", "", "x", "preset"},
  };
  for (const Case& c : cases) {
    // Names the failing case in gtest output, since all cases share one test.
    SCOPED_TRACE(c.what);
    std::string value = "preset";
    Global::GetJsVar(c.text, c.name, value);
    EXPECT_EQ(value, c.expected);
  }
}

// HttpPort 80, so LanUrl adds no port unless a test changes it. DevName is built from the MAC only
// to tell rows apart.
TDevInfo Camera(const std::string& mac, const std::string& ip) {
  TDevInfo d;
  d.Kind = DevKind::kDh;
  d.Mac = mac;
  d.IP = ip;
  d.HttpPort = 80;
  d.DevName = "cam " + mac;
  return d;
}

class SharedState : public ::testing::Test {
 protected:
  // The wizard state is global. Emptying it after each test keeps a test's MAC and IP from leaking
  // into the next.
  void TearDown() override { Global::ClearState(); }
};

TEST_F(SharedState, CurrentDeviceByMacThenByIp) {
  DeviceList list;
  list.AddOrUpdateDevice(Camera("00:11:22:33:44:55", "192.168.1.20"));
  list.AddOrUpdateDevice(Camera("00:11:22:33:44:66", "192.168.1.30"));

  struct Case {
    const char* what;
    const char* mac;
    const char* ip;
    const char* found_mac;  // nullptr: none
  };
  // The first case's IP names the other row, so the MAC must win. The dashed MAC differs only in
  // separators and its IP matches no row, so the result is none.
  const Case cases[] = {
      {"by MAC, even when the IP names another row", "00:11:22:33:44:66", "192.168.1.20",
       "00:11:22:33:44:66"},
      {"MAC gone, found by IP", "00:11:22:33:44:77", "192.168.1.20", "00:11:22:33:44:55"},
      {"MAC compared exactly", "00-11-22-33-44-55", "10.0.0.1", nullptr},
      {"neither", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Global::SelectedMac = c.mac;
    Global::SelectedIp = c.ip;
    std::optional<TDevInfo> d = Global::CurrentDevice(list);
    if (!c.found_mac) {
      EXPECT_FALSE(d.has_value());
    } else {
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->Mac, c.found_mac);
    }
  }
}

// The record handed out is the caller's own: the row may go while a page still uses it.
TEST_F(SharedState, CurrentDeviceIsACopy) {
  DeviceList list;
  list.AddOrUpdateDevice(Camera("00:11:22:33:44:55", "192.168.1.20"));
  Global::SelectedMac = "00:11:22:33:44:55";
  std::optional<TDevInfo> d = Global::CurrentDevice(list);
  ASSERT_TRUE(d.has_value());
  // Emptying the list after the lookup shows the optional holds its own data. The second lookup
  // then finds no row, and the edit of d is not seen by the list.
  list.ClearDeviceList();
  EXPECT_EQ(d->IP, "192.168.1.20");
  d->IP = "10.0.0.9";
  EXPECT_FALSE(Global::CurrentDevice(list).has_value());
}

TEST_F(SharedState, ClearStateEmptiesTheTexts) {
  Global::SelectedMac = "m";
  Global::SelectedIp = "i";
  Global::CamUser = "u";
  Global::CamPassword = "p";
  Global::ClearState();
  // Joining the four texts checks all of them with one comparison.
  EXPECT_EQ(Global::SelectedMac + Global::SelectedIp + Global::CamUser + Global::CamPassword, "");
}

TEST(Urls, LanUrl) {
  TDevInfo d = Camera("m", "192.168.1.20");
  EXPECT_EQ(Global::LanUrl(d), "http://192.168.1.20");
  d.HttpPort = 81;
  EXPECT_EQ(Global::LanUrl(d), "http://192.168.1.20:81");
  // 0 is not special: only 80 leaves the port out.
  d.HttpPort = 0;
  EXPECT_EQ(Global::LanUrl(d), "http://192.168.1.20:0");
}

TEST(Urls, DdnsDomainAndOuterUrl) {
  struct Case {
    const char* what;
    const char* server;
    const char* id;
    int outer_port;
    uint16_t http_port;
    const char* domain;
    const char* outer;
    const char* detail;  // with the maker's domain ".maker.test"
  };
  // In "no dot", OuterPort 1 and port 81 still give no port on the maker-domain address. "no ID"
  // shows that DdnsDomain needs no ID while both addresses do.
  const Case cases[] = {
      {"plain", "www.ddns.test", "ab123", 0, 81, ".ddns.test", "http://ab123.ddns.test",
       "http://ab123.ddns.test"},
      {"port cut", "www.ddns.test:808", "ab123", 0, 80, ".ddns.test", "http://ab123.ddns.test",
       "http://ab123.ddns.test"},
      {"outer port", "www.ddns.test", "ab123", 1, 81, ".ddns.test", "http://ab123.ddns.test:81",
       "http://ab123.ddns.test:81"},
      {"outer port 80 left out", "www.ddns.test", "ab123", 1, 80, ".ddns.test",
       "http://ab123.ddns.test", "http://ab123.ddns.test"},
      {"no dot", "ddnsserver", "ab123", 1, 81, "", "", "http://ab123.maker.test"},
      {"colon before the dot stays", "host:1.ddns.test", "ab", 0, 80, ".ddns.test",
       "http://ab.ddns.test", "http://ab.ddns.test"},
      {"no server", "", "ab123", 0, 80, "", "", ""},
      {"no ID", "www.ddns.test", "", 0, 80, ".ddns.test", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo d = Camera("m", "192.168.1.20");
    d.DdnsServer = c.server;
    d.DdnsId = c.id;
    d.OuterPort = c.outer_port;
    d.HttpPort = c.http_port;
    EXPECT_EQ(Global::DdnsDomain(d), c.domain);
    EXPECT_EQ(Global::OuterUrl(d), c.outer);
    EXPECT_EQ(Global::DetailOuterUrl(d, ".maker.test"), c.detail);
  }
}

TEST(Urls, NoRecordLeavesTheResultUntouched) {
  // Each result starts as "kept", so any write by a no-record form would show in the joined text.
  std::string url = "kept", domain = "kept", outer = "kept";
  Global::LanUrl(std::nullopt, url);
  Global::DdnsDomain(std::nullopt, domain);
  Global::OuterUrl(std::nullopt, outer);
  EXPECT_EQ(url + domain + outer, "keptkeptkept");

  TDevInfo d = Camera("m", "10.0.0.2");
  Global::LanUrl(d, url);
  // Camera() sets no DDNS texts, so OuterUrl writes an empty address over "kept".
  Global::OuterUrl(d, outer);  // no DDNS texts: empty, as the rule gives
  EXPECT_EQ(url, "http://10.0.0.2");
  EXPECT_EQ(outer, "");
}

TEST(DefaultLanguage, ByOemCodePage) {
  // 437, 852 and 949 stand for pages outside the table; each falls to "en".
  const std::pair<int, const char*> cases[] = {{863, "fr"}, {932, "jp"},   {936, "cn"},
                                               {950, "b5"}, {1144, "Ita"}, {1145, "spa"},
                                               {437, "en"}, {852, "en"},   {949, "en"}};
  for (auto [cp, code] : cases) {
    SCOPED_TRACE(cp);
    platform::os::SetOemCodePageForTesting(cp);
    EXPECT_EQ(Global::DefaultLanguage(), code);
  }
  // Leaves 0 set rather than the last case's 1145.
  platform::os::SetOemCodePageForTesting(0);
}

// Both copies in one process: the guard is a lock file, and a second lock of it fails even here.
class SingleInstance : public LanguageFolder {
 protected:
  void SetUp() override {
    LanguageFolder::SetUp();
    // IDS_RUNNED has a "%s" so the message check sees FormatOne put the title in.
    WriteLanguage("en",
                  "[StrRes]\r\nIDS_RUNNED=%s has been already running.\r\nIDS_WARNING=Warning\r\n");
    StrRes::SetLanguage("en");
    // mkdtemp fills the XXXXXX in place, so it needs the writable buffer of pattern. A null result
    // ends SetUp through ASSERT.
    std::string pattern = (std::filesystem::temp_directory_path() / "runtime-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    runtime_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // The process id keeps test runs in other processes from meeting on one guard name.
    Global::SingleInstanceName = "QuorvinTest" + std::to_string(getpid());
    saved_terminate_ = Global::TerminateApplication;
    // The counter stands in for the quit, so the second-copy path does not end the test program.
    Global::TerminateApplication = [this] { ++terminated_; };
  }
  void TearDown() override {
    // The guard is dropped before its runtime directory is removed. The name goes back to the
    // default from global.cpp.
    Global::ReleaseSingleInstanceForTesting();
    Global::TerminateApplication = saved_terminate_;
    Global::SingleInstanceName = "Quorvin";
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
    LanguageFolder::TearDown();
  }

  std::string runtime_;
  std::function<void()> saved_terminate_;
  int terminated_ = 0;
};

TEST_F(SingleInstance, SecondCopyWarnsRaisesTheFirstAndEnds) {
  // Both windows share a caption; only window gets the main class. The test can then tell a raise
  // by class from one by caption.
  TForm window(nullptr);
  window.SetCaption("Quorvin");
  Global::SetWindowClass(&window, Global::kMainWindowClass);
  TForm other(nullptr);  // same caption, another class: never raised
  other.SetCaption("Quorvin");
  window.Widget()->showMinimized();
  other.Widget()->showMinimized();

  // The message boxes are collected here, and the test reads them.
  platform::ui::ScriptedDialogs dialogs;
  // The first call takes the guard. The second finds it held, returns true and shows nothing.
  ASSERT_TRUE(Global::CheckSingleInstance("Quorvin"));
  EXPECT_TRUE(Global::CheckSingleInstance("Quorvin"));  // still the first copy
  EXPECT_TRUE(dialogs.messages.empty());

  // A second copy: a guard of its own on the same name.
  Global::ReleaseSingleInstanceForTesting();
  // With this process's own guard dropped, first plays the running copy. Its raise handler sets a
  // flag instead of restoring a window.
  platform::os::SingleInstanceGuard first(Global::SingleInstanceName);
  bool raised = false;
  first.OnRaiseRequest = [&] { platform::ui::PostToMainThread([&] { raised = true; }); };
  ASSERT_TRUE(first.Acquire());
  // Acquire now fails, so the warning is shown, the raise is requested and TerminateApplication
  // runs once.
  EXPECT_FALSE(Global::CheckSingleInstance("Quorvin"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Quorvin has been already running.");
  EXPECT_EQ(dialogs.messages[0].caption, "Warning");
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONWARNING);
  EXPECT_EQ(terminated_, 1);
  // The request arrives on the guard's side and is posted to the main thread. So messages are
  // pumped until the flag is set or 10 seconds pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!raised && std::chrono::steady_clock::now() < deadline) {
    platform::ui::ProcessMessages();
  }
  EXPECT_TRUE(raised);
}

// The running copy restores and raises its own main window when a second copy asks, whatever
// the window's caption has become.
TEST_F(SingleInstance, FirstCopyRestoresItsMainWindow) {
  TForm window(nullptr);
  window.SetCaption("Quorvin");
  Global::SetWindowClass(&window, Global::kMainWindowClass);
  TForm other(nullptr);
  other.SetCaption("Quorvin");
  window.Widget()->showMinimized();
  other.Widget()->showMinimized();

  ASSERT_TRUE(window.Widget()->isMinimized());
  // Here CheckSingleInstance installs its own handler, the one that calls RaiseMainWindow.
  ASSERT_TRUE(Global::CheckSingleInstance("Quorvin"));
  // Renaming after the guard is taken shows that the window is found by class, not by caption.
  window.SetCaption("Kreator");  // a language change since the start renames the window
  platform::os::SingleInstanceGuard second(Global::SingleInstanceName);
  // This process holds the guard, so a second lock of the name fails even in the same process. It
  // can still send the raise request.
  ASSERT_FALSE(second.Acquire());
  ASSERT_TRUE(second.RequestRaise());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (window.Widget()->isMinimized() && std::chrono::steady_clock::now() < deadline) {
    platform::ui::ProcessMessages();
  }
  EXPECT_FALSE(window.Widget()->isMinimized());
  // other shares the caption but not the class, so it stays minimized.
  EXPECT_TRUE(other.Widget()->isMinimized());
}

}  // namespace
