// The port-mapping dialog against stand-in plug-ins and a loopback server: creation with and
// without the router list, the OK run with its clash question and every way it stops, the
// version check and download, and screenshots in two languages.
#include "wizard/pages/port_forward.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "foundation/convert.h"
#include "foundation/str_res.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screenshot.h"
#include "testing/http_server.h"
#include "wizard/router/router_test_util.h"

namespace {

using platform::ui::IDNO;
using platform::ui::IDYES;
using platform::ui::ScriptedDialogs;
using routertest::FakePlugin;
using routertest::ReadFile;
using routertest::WriteFile;

const std::string V = kStatusValid;
const std::string I = kStatusInvalid;
const std::string kCamera = "192.168.1.20";

// The language files are read from the source tree. Without ZV_SOURCE_DIR the current directory is
// used, so the test then has to run from the tree's root.
std::string SourceDir() {
  const char* dir = std::getenv("ZV_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string Row(const std::string& name, const std::string& ip, int port,
                const std::string& protocol, const std::string& status, int state) {
  const std::string p = std::to_string(port);
  return "<PortForward><Name>" + name + "</Name><IP>" + ip + "</IP><PubPort>" + p +
         "</PubPort><PriPort>" + p + "</PriPort><Protocol>" + protocol + "</Protocol><Status>" +
         status + "</Status><OrderId>" + name + "-id</OrderId><isUpdate>" + std::to_string(state) +
         "</isUpdate></PortForward>";
}

// Wraps the rows in a root element whose Count is the number of rows and whose MaxCount is 16. The
// written request carries the same MaxCount back, as the end-to-end test checks.
std::string List(const std::vector<std::string>& rows) {
  std::string x = "<?xml version=\"1.0\" encoding=\"GB2312\"?><PortForwards Count=\"" +
                  std::to_string(rows.size()) + "\" MaxCount=\"16\">";
  for (const std::string& r : rows) x += r;
  return x + "</PortForwards>";
}

// The router list that the server serves and that Install writes as Router.ini. It holds two
// models, each with an English name, a local name, a plug-in file and a version. The dialog lists
// the first model first and selects it.
const std::string kRemoteList =
    "[Router]\r\nCount=2\r\n[ROUTER]\r\n"
    "RenName1=TP-Link\r\nRcnName1=TP\xC1\xAA\r\nrpath1=tplink.dll\r\nVersion1=1.2.0.0\r\n"
    "RenName2=D-Link\r\nRcnName2=D\xC1\xAA\r\nrpath2=dlink.dll\r\nVersion2=1.10.0.0\r\n";

class PortForward : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program file is placed in the temporary folder, so the Router folder, config.ini and
    // option.ini are all looked for there.
    platform::os::SetProgramFileForTesting(dir_.Join("quorvin"));
    StrRes::LangDir = SourceDir() + "/wizard/pages/port_forward_testdata/";
    StrRes::SetLanguage("en");
    // Start's result must not be zero, or the set-up fails before any handler is added.
    ASSERT_NE(server_.Start(), 0);
    server_.Handle("/router/router.txt", fakes::Text(200, kRemoteList));
    server_.Handle("/router/tplink.so", fakes::Text(200, ReadFile(FAKE_ROUTER_PATH)));
    server_.Handle("/router/dlink.so", fakes::Text(200, ReadFile(FAKE_ROUTER_V1_10_PATH)));
    // config.ini points both the list address and the plug-in download folder at the loopback
    // server. Each test can then change what is served by replacing a handler.
    WriteFile(dir_.Join("config.ini"), "[Setup]\r\nRouterUrl=" + server_.Url("/router/router.txt") +
                                           "\r\nDownDllURL=" + server_.Url("/router/") + "\r\n");
    // The form gets the clock and the host from these settings when Make passes them on. A name
    // under .invalid never resolves.
    settings_.clock = &clock_;
    settings_.maker_host = "https://maker.invalid";
  }
  void TearDown() override {
    // The form is freed first, while the server still runs and the program path is still set. Only
    // then are the language, the language folder and the path reset for the next test.
    form_.reset();
    server_.Stop();
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
  }

  std::string Router(const std::string& name) const { return dir_.Join("Router/" + name); }
  // The list as installed, and the TP-Link plug-in in place, with its control file.
  std::unique_ptr<FakePlugin> Install(const char* built = FAKE_ROUTER_PATH) {
    // Install writes the installed list itself, so creating the form does not depend on the
    // server's list.
    std::filesystem::create_directories(dir_.Join("Router"));
    WriteFile(Router("Router.ini"), kRemoteList);
    // A .old copy left by an earlier case is removed, because the version test takes its presence
    // as proof of a download in the current case.
    std::filesystem::remove(Router("tplink.so.old"));
    return std::make_unique<FakePlugin>(built, Router("tplink.so"));
  }
  TfrmPortForward& Make() {
    // Each call replaces the previous form, so in the case loops the earlier form is freed when
    // the next one is made. FRouterIP is set as the opening page sets it, and every plug-in call
    // receives it as "ip".
    form_ = std::make_unique<TfrmPortForward>(nullptr, settings_);
    form_->FRouterIP = "192.168.1.1";
    return *form_;
  }
  // Presses a button as the user does, through the event loop's dispatch.
  static void Press(TBitBtn* button) { static_cast<QPushButton*>(button->Widget())->click(); }
  // A message text of the test's language file; a missing one would make a comparison with a
  // box's empty text pass, so it fails the test.
  static std::string Text(const char* key) {
    const std::string text = StrRes::GetString(key);
    if (text.empty()) ADD_FAILURE() << key << " has no text";
    return text;
  }
  // How many Yes/No questions were asked.
  static size_t Questions(const ScriptedDialogs& dialogs) {
    size_t n = 0;
    // Only boxes with Yes and No buttons count; error and information boxes do not.
    for (const auto& m : dialogs.messages) n += m.Buttons() == platform::ui::MB_YESNO;
    return n;
  }

  platform::os::TestTempDir dir_;
  fakes::HttpServer server_;
  platform::os::FakeClock clock_;
  TRouterSettings settings_;
  // The loops below make their own ScriptedDialogs per case and read that object's messages. A box
  // therefore goes to the dialogs object made last, for as long as it lives.
  ScriptedDialogs dialogs_;
  std::unique_ptr<TfrmPortForward> form_;
};

TEST_F(PortForward, WithoutListOrServerTheDialogReportsAndOpensEmpty) {
  // A 404 for the list, with no Router.ini installed, leaves the dialog with no models to offer.
  server_.Handle("/router/router.txt", fakes::Text(404, "Not Found"));
  TfrmPortForward& form = Make();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, Text("IDS_READROUTER_ERROR"));
  EXPECT_EQ(dialogs_.messages[0].Icon(), platform::ui::MB_ICONERROR);
  EXPECT_EQ(form.cmbRouter->Items().Count(), 0);
  // The Router folder is created even though the list could not be fetched, and no empty
  // Router.ini is written in its place.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Join("Router")));
  EXPECT_FALSE(std::filesystem::exists(Router("Router.ini")));
  EXPECT_EQ(form.edtUser->Text(), "rediz");

  // The box of the failed creation carries the program's title.
  EXPECT_EQ(dialogs_.messages[0].caption, platform::ui::ApplicationTitle());
  // The second form is made with a title set, which shows that the box's caption is the title at
  // the time the box is shown.
  platform::ui::SetApplicationTitle("Quorvin setup wizard");
  Make();
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(dialogs_.messages[1].caption, "Quorvin setup wizard");
  platform::ui::SetApplicationTitle("");

  // OK with nothing to choose says there is no list, rather than ask for a choice.
  Press(form_->BitBtn1);
  ASSERT_EQ(dialogs_.messages.size(), 3u);
  // The prefix check makes sure the key has the expected text, so the comparison below cannot pass
  // on some other message.
  EXPECT_TRUE(Text("IDS_NOROUTERLIST").starts_with("There is no router list"));
  EXPECT_EQ(dialogs_.messages[2].text, Text("IDS_NOROUTERLIST"));
  EXPECT_EQ(dialogs_.messages[2].caption, Text("IDS_ERROR"));
}

TEST_F(PortForward, LoginPresetComesFromTheOptionFile) {
  // The option file's [Login] User takes the place of the default login shown in the creation
  // test.
  WriteFile(dir_.Join("option.ini"), "[Login]\r\nUser=admin\r\n");
  Install();
  EXPECT_EQ(Make().edtUser->Text(), "admin");
}

// The whole road: the list and the plug-in come from the server, the router's mapping of the
// camera's port to another address is replaced after the question, and the write verifies.
TEST_F(PortForward, EndToEndDownloadsMapsAndVerifies) {
  // Nothing is installed, so the list comes from the server. On success it is saved as Router.ini
  // and raises no box.
  TfrmPortForward& form = Make();
  EXPECT_TRUE(dialogs_.messages.empty());
  ASSERT_EQ(form.cmbRouter->Items().Count(), 2);
  EXPECT_EQ(form.cmbRouter->Items().Strings(0), "TP-Link");
  EXPECT_EQ(form.cmbRouter->ItemIndex(), 0);
  EXPECT_TRUE(std::filesystem::exists(Router("Router.ini")));

  // New Version: not installed, so the download is offered.
  dialogs_.AnswerMessage(IDYES);
  Press(form.BitBtn3);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, Text("IDS_DOWNLOAD_INFO"));
  EXPECT_EQ(ReadFile(Router("tplink.so")), ReadFile(FAKE_ROUTER_PATH));
  EXPECT_NE(ReadFile(Router("Router.ini")).find("Version1=1.2.0.0"), std::string::npos);
  // The button is enabled again once the download has finished.
  EXPECT_TRUE(form.BitBtn3->Enabled());
  FakePlugin plugin(FAKE_ROUTER_PATH, Router("tplink.so"));  // the downloaded file itself

  // nvr maps port 80 to another address, so it clashes with the camera's port 80; port 9000
  // clashes with nothing. ftp stays untouched.
  plugin.GetReply(List(
      {Row("ftp", "192.168.1.9", 21, "TCP", V, 2), Row("nvr", "192.168.1.50", 80, "TCP", V, 2)}));
  form.AddNeed(kCamera, "80", "TCP");
  form.AddNeed(kCamera, "9000", "TCP");  // a camera with a data port brings two
  form.edtUser->SetText("admin");
  dialogs_.AnswerMessage(IDYES);
  // While ShowModal runs, the callback presses OK inside the modal loop and returns the result the
  // run left. ShowModal therefore returns mrOk only if the whole OK run succeeded.
  dialogs_.AnswerModal([](TForm& f) {
    Press(static_cast<TfrmPortForward&>(f).BitBtn1);
    return f.ModalResult();
  });
  EXPECT_EQ(form.ShowModal(), mrOk);

  // Three boxes in order: the download question, the clash question and the success note.
  ASSERT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_EQ(dialogs_.messages[1].text, Text("IDS_PORT_USING"));
  EXPECT_EQ(dialogs_.messages[1].Buttons(), platform::ui::MB_YESNO);
  EXPECT_EQ(dialogs_.messages[2].text, Text("IDS_PORTFORWARD_OK"));
  EXPECT_EQ(dialogs_.messages[2].caption, Text("IDS_INFORMATION"));

  // Two calls, the read and then the write. With the password left empty, the plug-in records
  // "(null)".
  const auto calls = plugin.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].fields.at("ip"), "192.168.1.1");
  EXPECT_EQ(calls[0].fields.at("user"), "admin");
  EXPECT_EQ(calls[0].fields.at("pwd"), "(null)");
  const std::string request = plugin.Request("SetPortForward");
  // The count works out as 2 rows read, minus the replaced nvr row, plus 2 wanted rows, giving 3.
  // MaxCount is carried over from the list that was read.
  EXPECT_NE(request.find("<PortForwards Count=\"3\" MaxCount=\"16\">"), std::string::npos)
      << request;
  EXPECT_NE(request.find("<Name>ftp</Name>"), std::string::npos);
  EXPECT_EQ(request.find("192.168.1.50"), std::string::npos);  // the replaced row is left out
  EXPECT_NE(request.find("<Name>192.168.1.20:80</Name>"), std::string::npos);
  EXPECT_NE(request.find("<Name>192.168.1.20:9000</Name>"), std::string::npos);
  EXPECT_NE(request.find("<Status>" + V + "</Status>"), std::string::npos);
  // No router row has a second port pair, so no row is written with one.
  EXPECT_EQ(request.find("PubPort2"), std::string::npos);
}

// How one OK run ends, from the router's list and the plug-in's behaviour.
TEST_F(PortForward, OkRunOutcomes) {
  struct Case {
    const char* what;
    std::vector<std::string> control;
    std::string router_list;
    std::vector<int> answers;  // to the questions, in order
    const char* last_message;  // the key of the last box shown
    bool closed;               // with OK
    bool written;              // SetPortForward called
    std::vector<std::string> in_request;
    std::vector<std::string> not_in_request;
  };
  // A row that clashes with nothing, so a run that has only it reaches the write.
  const std::string ftp = Row("ftp", "192.168.1.9", 21, "TCP", V, 2);
  // What the cases show. A TCP+UDP row to the camera counts as the wanted TCP port already mapped,
  // so nothing is added. A switched-off row to the camera is a clash and is replaced. Read codes 1
  // and 2 and write code 7 each give their own message. A reply missing a row, or starting with a
  // foreign row, fails the check. A reordered reply, a reply in lower case, and a buffer left as
  // it was all pass.
  const Case cases[] = {
      {"clash answered No",
       {},
       List({Row("nvr", "192.168.1.50", 80, "TCP", V, 2)}),
       {IDNO},
       "IDS_PORT_USING",
       false,
       false,
       {},
       {}},
      {"already mapped to the camera (TCP+UDP): the list goes back unchanged",
       {},
       List({ftp, Row("cam", kCamera, 80, "TCP+UDP", V, 2)}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {"Count=\"2\"", "<Name>cam</Name>"},
       {"192.168.1.20:80"}},
      {"mapped to the camera but switched off: replaced after asking",
       {},
       List({Row("cam", kCamera, 80, "TCP", I, 2)}),
       {IDYES},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {"<Name>192.168.1.20:80</Name>", "Count=\"1\""},
       {I}},
      {"hidden router rows are not compared nor written",
       {},
       List({Row("old", "192.168.1.50", 80, "TCP", V, 4), ftp}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {"Count=\"2\""},
       {"<Name>old</Name>"}},
      {"read refused", {"get.code=1"}, List({ftp}), {}, "IDS_INVALID_USER", false, false, {}, {}},
      {"plug-in for another router",
       {"get.code=2"},
       List({ftp}),
       {},
       "IDS_SELECT_ROUTER",
       false,
       false,
       {},
       {}},
      {"read reply unreadable", {}, "garbage", {}, "IDS_GETROUTER_ERROR", false, false, {}, {}},
      {"read, buffer untouched",
       {"get.to=untouched"},
       List({ftp}),
       {},
       "IDS_GETROUTER_ERROR",
       false,
       false,
       {},
       {}},
      {"negative count",
       {},
       "<PortForwards Count=\"-1\" MaxCount=\"4\"/>",
       {},
       "IDS_GETROUTER_ERROR",
       false,
       false,
       {},
       {}},
      {"write refused",
       {"set.code=7"},
       List({ftp}),
       {},
       "IDS_PARAMETER_ERROR",
       false,
       true,
       {},
       {}},
      {"write answered with a row missing",
       {"set.reply=drop_last"},
       List({ftp}),
       {},
       "IDS_PORTFORWART_ERR",
       false,
       true,
       {},
       {}},
      {"write answered with a foreign row first",
       {"set.reply=foreign_first"},
       List({ftp}),
       {},
       "IDS_PORTFORWART_ERR",
       false,
       true,
       {},
       {}},
      {"write answered reordered",
       {"set.reply=reordered"},
       List({ftp}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {},
       {}},
      {"write answered in lower case",
       {"set.reply=lower_tcp"},
       List({ftp}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {},
       {}},
      {"write, buffer untouched: the request verifies",
       {"set.to=untouched"},
       List({ftp}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {},
       {}},
      {"write answered with the plug-in's own text",
       {"set.to=own"},
       List({ftp}),
       {},
       "IDS_PORTFORWARD_OK",
       true,
       true,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case installs the list and the plug-in afresh, so no case sees another case's files.
    auto plugin = Install();
    plugin->Control(c.control);
    plugin->GetReply(c.router_list);
    // The plug-in's log is removed so that Calls, read below, holds only this case's calls.
    std::filesystem::remove(plugin->path() + ".log");
    ScriptedDialogs dialogs;
    for (int a : c.answers) dialogs.AnswerMessage(a);
    TfrmPortForward& form = Make();
    form.AddNeed(kCamera, "80", "TCP");
    Press(form.BitBtn1);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, Text(c.last_message));
    // The number of questions equals the number of answers given, so no case asks a question the
    // script does not answer.
    EXPECT_EQ(Questions(dialogs), c.answers.size());
    // mrNone means the dialog stays open for another try; only a verified write closes it.
    EXPECT_EQ(form.ModalResult(), c.closed ? mrOk : mrNone);
    bool written = false;
    for (const auto& call : plugin->Calls()) written |= call.fields.at("call") == "SetPortForward";
    EXPECT_EQ(written, c.written);
    // Without a write the request stays empty. The cases that make no write list nothing to look
    // for in it.
    const std::string request = written ? plugin->Request("SetPortForward") : "";
    for (const std::string& s : c.in_request) EXPECT_NE(request.find(s), std::string::npos) << s;
    for (const std::string& s : c.not_in_request) {
      EXPECT_EQ(request.find(s), std::string::npos) << s;
    }
  }
}

// Each case breaks exactly one input. That gives one error box and, where the plug-in is present,
// no plug-in call at all.
TEST_F(PortForward, OkRunChecksItsInputsFirst) {
  struct Case {
    const char* what;
    bool select;
    std::string user;
    bool installed;
    bool need;
    const char* message;
  };
  const Case cases[] = {
      {"no router chosen", false, "admin", true, true, "IDS_SELECTROUTER_ERROR"},
      {"no user name", true, "", true, true, "IDS_NOUSER"},
      {"plug-in missing", true, "admin", false, true, "IDS_DLL_NOTFOUND"},
      {"no wanted port", true, "admin", true, false, "IDS_SELECTPORT_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plugin = Install();
    if (!c.installed) std::filesystem::remove(plugin->path());
    ScriptedDialogs dialogs;
    TfrmPortForward& form = Make();
    // An index of -1 clears the selection that creation makes.
    if (!c.select) form.cmbRouter->SetItemIndex(-1);
    form.edtUser->SetText(c.user);
    if (c.need) form.AddNeed(kCamera, "80", "TCP");
    Press(form.BitBtn1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, Text(c.message));
    EXPECT_EQ(dialogs.messages[0].caption, Text("IDS_ERROR"));
    if (c.installed) {
      EXPECT_TRUE(plugin->Calls().empty());
    }
  }
}

// A second OK run starts from fresh wanted rows: a port found mapped to the camera in the
// first run is added in the second when the router no longer has it.
TEST_F(PortForward, EachRunStartsFromFreshWantedRows) {
  auto plugin = Install();
  // The first run reads the camera's port already mapped to the camera, so nothing is added. The
  // write then fails with code 3.
  plugin->Control({"set.code=3"});
  plugin->GetReply(List({Row("cam", kCamera, 80, "TCP", V, 2)}));
  ScriptedDialogs dialogs;
  TfrmPortForward& form = Make();
  form.AddNeed(kCamera, "80", "TCP");
  Press(form.BitBtn1);
  EXPECT_EQ(dialogs.messages.back().text, Text("IDS_GETDATA_ERROR"));

  // In the second run the router has only ftp. The camera row must now be added, which it only is
  // if the first run's marks were dropped.
  plugin->Control({});
  plugin->GetReply(List({Row("ftp", "192.168.1.9", 21, "TCP", V, 2)}));
  Press(form.BitBtn1);
  EXPECT_EQ(dialogs.messages.back().text, Text("IDS_PORTFORWARD_OK"));
  EXPECT_NE(plugin->Request("SetPortForward").find("<Name>192.168.1.20:80</Name>"),
            std::string::npos);
}

TEST_F(PortForward, WantedRowsTakeTheFieldWidthsAndTheRoutersSecondPair) {
  auto plugin = Install();
  // The router row carries a second port pair, PubPort2 22, and a name longer than twenty
  // characters.
  plugin->GetReply(
      "<PortForwards Count=\"1\" MaxCount=\"8\"><PortForward><Name>a router name over twenty"
      "</Name><IP>192.168.1.9</IP><PubPort>21</PubPort><PriPort>21</PriPort><PubPort2>22"
      "</PubPort2><PriPort2>22</PriPort2><Protocol>TCP</Protocol><Status>" +
      V + "</Status><isUpdate>2</isUpdate></PortForward></PortForwards>");
  ScriptedDialogs dialogs;
  TfrmPortForward& form = Make();
  // "http" is not a decimal port, so AddNeed throws and adds no row.
  EXPECT_THROW(form.AddNeed("192.168.100.200", "http", "TCP"), EConvertError);
  form.AddNeed("192.168.100.200", "10080", "TCP");
  Press(form.BitBtn1);
  EXPECT_EQ(dialogs.messages.back().text, Text("IDS_PORTFORWARD_OK"));
  const std::string request = plugin->Request("SetPortForward");
  EXPECT_NE(request.find("<Name>192.168.100.200:1008</Name>"), std::string::npos) << request;
  EXPECT_NE(request.find("<Name>a router name over twenty</Name>"), std::string::npos);
  // Because the router list had a second pair, the wanted rows are also written with one, equal to
  // their port, here 10080.
  EXPECT_NE(request.find("<PubPort2>10080</PubPort2>"), std::string::npos);
  EXPECT_NE(request.find("<PubPort2>22</PubPort2>"), std::string::npos);
}

TEST_F(PortForward, NewVersionComparesVersionsAsNumbers) {
  struct Case {
    const char* what;
    const char* installed;  // built plug-in put in place, or null
    std::string remote_list;
    int remote_status;
    std::vector<int> answers;
    const char* last_message;
    bool downloaded;
  };
  const Case cases[] = {
      {"1.10 installed, 1.9 listed: nothing newer",
       FAKE_ROUTER_V1_10_PATH,
       "[ROUTER]\r\nVersion1=1.9.0.0\r\n",
       200,
       {},
       "IDS_NO_NEWVERSION",
       false},
      {"1.2 installed, 1.10 listed: offered and fetched",
       FAKE_ROUTER_PATH,
       "[ROUTER]\r\nVersion1=1.10.0.0\r\n",
       200,
       {IDYES},
       "IDS_DOWNLOAD_INFO",
       true},
      {"offer declined",
       FAKE_ROUTER_PATH,
       "[ROUTER]\r\nVersion1=1.10.0.0\r\n",
       200,
       {IDNO},
       "IDS_DOWNLOAD_INFO",
       false},
      {"no version in the file, none listed",
       FAKE_ROUTER_UNVERSIONED_PATH,
       "[ROUTER]\r\n",
       200,
       {},
       "IDS_NO_NEWVERSION",
       false},
      {"remote list unreachable", FAKE_ROUTER_PATH, "", 404, {}, "IDS_DOWNLOAD_DLL_ERROR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plugin = Install(c.installed);
    // Each case serves its own list, and serves the 1.10 build as the plug-in, so a download
    // always changes the installed file.
    server_.Handle("/router/router.txt", fakes::Text(c.remote_status, c.remote_list));
    server_.Handle("/router/tplink.so", fakes::Text(200, ReadFile(FAKE_ROUTER_V1_10_PATH)));
    ScriptedDialogs dialogs;
    for (int a : c.answers) dialogs.AnswerMessage(a);
    TfrmPortForward& form = Make();
    const std::string before = ReadFile(plugin->path());
    Press(form.BitBtn3);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, Text(c.last_message));
    EXPECT_EQ(Questions(dialogs), c.answers.size());
    EXPECT_TRUE(form.BitBtn3->Enabled());
    // A download changes the file, leaves the previous one as .old, and records the listed version
    // in Router.ini. A declined offer or no newer version does none of these.
    EXPECT_EQ(ReadFile(plugin->path()) != before, c.downloaded);
    EXPECT_EQ(std::filesystem::exists(plugin->path() + ".old"), c.downloaded);
    EXPECT_EQ(ReadFile(Router("Router.ini")).find("Version1=1.10.0.0") != std::string::npos,
              c.downloaded);
  }
}

TEST_F(PortForward, FailedPluginDownloadKeepsTheListAsItWas) {
  Install();
  std::filesystem::remove(Router("tplink.so"));
  // The server answers with an empty body, which counts as a failed download.
  server_.Handle("/router/tplink.so", fakes::Text(200, ""));
  TfrmPortForward& form = Make();
  dialogs_.AnswerMessage(IDYES);
  Press(form.BitBtn3);
  // Two boxes: the download question and then the error.
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(dialogs_.messages[1].text, Text("IDS_DOWNLOAD_DLL_ERROR"));
  // The empty download is not left in place, and Router.ini keeps the list exactly as it was
  // installed.
  EXPECT_FALSE(std::filesystem::exists(Router("tplink.so")));
  EXPECT_EQ(ReadFile(Router("Router.ini")), kRemoteList);
}

// The dialog with its models listed, in English and in simplified Chinese.
TEST_F(PortForward, Screenshots) {
  for (const char* code : {"en", "cn"}) {
    SCOPED_TRACE(code);
    // Switching the language before Make lets the new form take its texts from that language's
    // file.
    StrRes::SetLanguage(code);
    ASSERT_EQ(StrRes::CurLang, code);
    TfrmPortForward& form = Make();
    ASSERT_EQ(form.cmbRouter->Items().Count(), 2);
    if (std::string(code) == "cn") {
      // The Chinese caption is compared in code page 936, the form it takes once read from the
      // language file.
      EXPECT_EQ(form.Caption(), platform::os::Utf8ToCodePage("路由器端口映射", 936));
      // The combo shows the model's local name from the list, as its bytes stand.
      EXPECT_EQ(form.cmbRouter->Items().Strings(0), "TP\xC1\xAA");
    } else {
      EXPECT_EQ(form.BitBtn3->Caption(), "&New Version");
    }
    const std::string png = dir_.Join(std::string("port_forward_") + code + ".png");
    ASSERT_TRUE(platform::ui::SaveScreenshot(form, png));
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    // The shot must be as wide as the form, or it was taken of something else.
    EXPECT_EQ(image.width(), form.Width());
    // The image is copied into the build tree only when ZV_BINARY_DIR is set.
    if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(QString::fromStdString(std::string(bin) + "/wizard/router/port_forward_" + code +
                                        ".png"));
    }
  }
}

}  // namespace
