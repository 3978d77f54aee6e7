// Tests of the DDNS service requests and of the two check threads, against a scripted service
// on 127.0.0.1 (its host name resolved there, port 808 mapped to it), a loopback camera web
// server for the settings reads, the series driver and the simulator's CTP camera.
#include "wizard/checks/ddns_check_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/thread_check.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/http_server.h"
#include "testing/mains/harness.h"
#include "testing/qt_main_thread.h"
#include "testing/qt_pump.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/camera/tarn_test_util.h"
#include "wizard/checks/ddns_service.h"

namespace {

using testutil::PumpQtUntil;
using Report = std::pair<int, std::string>;

constexpr const char* kHost = "ddns.example.test";
// Matches the checks' prefix, since the expected lines are built with it.
const std::string kIndent = "    ";

// Expected lines go through DdnsText as well, so the tests hold in any current language, except
// where a case spells out English.
std::string T(const char* id) { return DdnsText(id); }

TEST(DdnsServiceRequests, UrlsAndAnswers) {
  // Port 808 is mapped onto itself so the built URLs keep :808; the map is cleared before the
  // answer parsing, which needs none.
  platform::net::MapPort(808, 808);
  // Query values are percent-encoded: a space becomes %20, and &, # and % become %26, %23 and %25.
  EXPECT_EQ(DdnsService::GetRemoteUrl("h.test", "ab 1"),
            "http://h.test:808/func/getremote.asp?id=ab%201");
  EXPECT_EQ(DdnsService::CheckAuthUrl("h.test", "id", "p&w#%"),
            "http://h.test:808/api/checkauth.asp?id=id&pwd=p%26w%23%25");
  EXPECT_EQ(DdnsService::CheckUrlUrl("h.test", "1.2.3.4:81"),
            "http://h.test:808/api/checkurl.asp?url=http%3A%2F%2F1.2.3.4%3A81%2Foem.txt");
  platform::net::ClearPortMap();

  using R = DdnsService::RemoteAnswer;
  struct RemoteCase {
    const char* answer;
    R::State state;
    bool zero;
    const char* address;
  };
  // Only the first character and the exact upper-case token count. A leading "1" means online,
  // with the rest as address; "0" sets zero. Another first character keeps the token but clears
  // zero, and a lower-case token or one with a trailing line break is kOther.
  const RemoteCase remote[] = {
      {"1cam.example.test:81", R::kOnline, false, "cam.example.test:81"},
      {"0IDS_SERVER_NOID", R::kNoId, true, ""},
      {"0IDS_SERVER_OFFLINE", R::kOffline, true, ""},
      {"xIDS_SERVER_OFFLINE", R::kOffline, false, ""},
      {"0ids_server_offline", R::kOther, true, ""},
      {"0IDS_SERVER_OFFLINE\r\n", R::kOther, true, ""},
      {"", R::kOther, false, ""},
  };
  for (const RemoteCase& c : remote) {
    SCOPED_TRACE(c.answer);
    const R a = DdnsService::ReadGetRemote(c.answer);
    EXPECT_EQ(a.state, c.state);
    EXPECT_EQ(a.zero, c.zero);
    EXPECT_EQ(a.address, c.address);
  }
  using A = DdnsService::AuthAnswer;
  // "1" alone is kOk, and after any other first character the error token decides; a bare "0" or
  // an empty answer is kOther.
  const std::pair<const char*, A> auth[] = {
      {"1", A::kOk},
      {"0ERRIDS_SERVER_NOID", A::kNoId},
      {"0ERRIDS_SERVER_NOAUTH", A::kNoAuth},
      {"9ERRIDS_SERVER_NOAUTH", A::kNoAuth},  // the first character is not examined
      {"0", A::kOther},
      {"", A::kOther},
  };
  for (const auto& [answer, expected] : auth) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(DdnsService::ReadCheckAuth(answer), expected);
  }
  // Only "1" counts as reachable; "0" and the empty answer do not.
  EXPECT_TRUE(DdnsService::ReadCheckUrl("1"));
  EXPECT_FALSE(DdnsService::ReadCheckUrl("0"));
  EXPECT_FALSE(DdnsService::ReadCheckUrl(""));
}

class DdnsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(service_.Start(), 0);
    // Port 808 goes to the simulated service, and the resolver sends every .example.test name to
    // loopback, so URLs built by DdnsService reach it; other names do not resolve.
    platform::net::MapPort(808, service_.port());
    platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
      if (host.ends_with(".example.test")) return {"127.0.0.1"};
      return {};
    });
  }
  void TearDown() override {
    service_.Stop();
    platform::net::ClearPortMap();
    testing_harness::SetUp();
  }

  // Runs the check on this thread; the handler records what it sees.
  std::vector<Report> Run(TDdnsReportThread& thread) {
    // Execute runs on the test thread, the main thread, so HandOver calls the handler inline and
    // every line is recorded by the time Execute returns; no worker is started.
    std::vector<Report> reports;
    thread.SetReportHandler(
        [&](TDdnsReportThread& t) { reports.emplace_back(t.Status(), t.Line()); });
    thread.Execute();
    return reports;
  }

  static TDevInfo Device(int kind, const std::string& id, const std::string& password) {
    TDevInfo d;
    d.Kind = kind;
    d.Mac = "00:1A:2B:3C:4D:5E";
    d.IP = "127.0.0.1";
    d.HttpPort = 80;
    d.DdnsServer = kHost;
    d.DdnsId = id;
    d.DdnsPwd = password;
    return d;
  }

  testutil::QtMainThreadHook hook_;
  camera_sim::DdnsServiceSim service_;
};

TEST_F(DdnsCheck, RegistrationCheckSequences) {
  // Accounts give the service's derived answers; ScriptRemote and ScriptAuth replace the answer
  // for one ID, kNoAnswer making it send none.
  service_.AddAccount("online", "pw", "cam.example.test:81");
  service_.AddAccount("offline", "right", "");
  service_.ScriptRemote("odd", "2IDS_SERVER_NOID");
  service_.ScriptRemote("empty", "");
  service_.ScriptRemote("silent", camera_sim::DdnsServiceSim::kNoAnswer);
  service_.AddAccount("gone", "pw", "");
  service_.ScriptAuth("gone", "0ERRIDS_SERVER_NOID");
  service_.AddAccount("mute", "pw", "");
  service_.ScriptAuth("mute", camera_sim::DdnsServiceSim::kNoAnswer);
  const std::string start = T("IDS_CHECKDDNS2");
  struct Case {
    const char* what;
    const char* id;
    const char* password;
    std::vector<Report> reports;  // after the first line
  };
  // Each case lists only the lines after the common first line {0, start}, which the loop
  // prepends.
  const Case cases[] = {
      {"registered and online", "online", "pw", {{2, start + T("IDS_CHECKDDNS2_SUCC")}}},
      {"offline, checkauth 1: not logged in",
       "offline",
       "right",
       {{0, kIndent + T("IDS_NOREG")}, {0, kIndent + T("IDS_CHECKDDNS2_ERR_DO2")}}},
      {"offline, wrong password", "offline", "wrong", {{0, kIndent + T("IDS_ERRPWD")}}},
      {"unknown ID",
       "nobody",
       "x",
       {{0, kIndent + T("IDS_NOID")}, {0, kIndent + T("IDS_CHECKDDNS2_ERR_DO")}}},
      {"a token after another first character", "odd", "x", {{0, kIndent + T("IDS_UNKNOWERR")}}},
      {"empty answer", "empty", "x", {{0, kIndent + T("IDS_UNKNOWERR")}}},
      {"no answer", "silent", "x", {{0, kIndent + T("IDS_CANNOTCONNECTSERVER")}}},
      {"checkauth: no such account", "gone", "pw", {{0, kIndent + T("IDS_NOID")}}},
      {"checkauth: no answer", "mute", "pw", {{0, kIndent + T("IDS_CANNOTCONNECTSERVER")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // kUisp has no settings read, so Execute goes straight to DdnsRegistrationCheck with the
    // record's server, ID and password; the empty BaseUrl is not read on that path.
    TCheckDDNSThread thread(hook_, Device(DevKind::kUisp, c.id, c.password), "", "admin", "");
    std::vector<Report> expected = {{0, start}};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(Run(thread), expected);
  }
  // checkauth is reached only after a zero, offline answer: the two "offline" cases, "gone" and
  // "mute" make 4. The third request seen is the first offline case's checkauth, after two
  // getremote calls.
  EXPECT_EQ(service_.Count("checkauth.asp"), 4);
  EXPECT_EQ(service_.Seen()[2], "checkauth.asp:offline/right");
}

TEST_F(DdnsCheck, ReachabilitySequences) {
  service_.AddAccount("open", "pw", "cam.example.test:81");
  service_.SetReachable("cam.example.test:81");
  service_.AddAccount("closed", "pw", "shut.example.test:81");
  service_.AddAccount("away", "pw", "");
  const std::string checking = T("IDS_CHECKING");
  // Spelled out in English to check both the "%s" replacement and the tabs from "$t".
  const std::string no_server =
      "Checking...\t\tFailure, Can not connect the server " + std::string(kHost) + ".";
  // An account known to the service whose camera is not online says so in words.
  ASSERT_NE(T("IDS_DEVOFFLINE").find("not online"), std::string::npos);
  struct Case {
    const char* what;
    const char* id;
    std::vector<const char*> checkurl;  // scripted answers, else derived
    std::vector<Report> reports;
    int checkurl_requests;
  };
  // Unknown and offline IDs stop before any checkurl request, hence 0 in those cases.
  const Case cases[] = {
      {"reachable at once", "open", {}, {{0, checking + "1"}, {2, T("IDS_CHECKSUCC")}}, 1},
      {"reachable on the second try",
       "open",
       {"0"},
       {{0, checking + "1"}, {1, checking + "2"}, {2, T("IDS_CHECKSUCC")}},
       2},
      {"three refusals count to 4",
       "closed",
       {},
       {{0, checking + "1"},
        {1, checking + "2"},
        {1, checking + "3"},
        {1, checking + "4"},
        {1, T("IDS_CHECKFAIL_NOTCONNECTDEV")},
        {0, kIndent + T("IDS_CHECKDO_PORTFORWARD2")}},
       3},
      {"no answers",
       "closed",
       {camera_sim::DdnsServiceSim::kNoAnswer, camera_sim::DdnsServiceSim::kNoAnswer,
        camera_sim::DdnsServiceSim::kNoAnswer},
       {{0, checking + "1"},
        {1, checking + "2"},
        {1, checking + "3"},
        {1, checking + "4"},
        {1, no_server},
        {0, kIndent + T("IDS_CHECKDO_PORTFORWARD")}},
       3},
      {"unknown ID",
       "nobody",
       {},
       {{0, kIndent + T("IDS_NOID")}, {0, kIndent + T("IDS_CHECKDDNS2_ERR_DO")}},
       0},
      {"offline", "away", {}, {{0, kIndent + T("IDS_DEVOFFLINE")}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = service_.Count("checkurl.asp");
    // Scripted answers are used first, one per request; after them the service derives the answer
    // from SetReachable.
    for (const char* a : c.checkurl) service_.ScriptCheckUrl(a);
    TCheckFortwordThread thread(hook_, kHost, "http://outer", "admin", "", c.id);
    // No pause between tries, so the three-try cases do not slow the run.
    thread.RetryPauseMs = 0;
    EXPECT_EQ(Run(thread), c.reports);
    // Counted as a difference, since the service's count runs on across cases.
    EXPECT_EQ(service_.Count("checkurl.asp") - before, c.checkurl_requests);
  }
}

// The server's name goes into the failure line by replacement: a "%s" or "%n" in it is text.
TEST_F(DdnsCheck, ServerNameIsNoFormat) {
  // With the service stopped the first getremote fails, so the only line is NOTCONNECT with the
  // name inserted verbatim.
  service_.Stop();  // no answer
  TCheckFortwordThread thread(hook_, "%n%s.example.test", "", "", "", "id");
  EXPECT_EQ(Run(thread), (std::vector<Report>{{1,
                                               "Checking...\t\tFailure, Can not connect the server "
                                               "%n%s.example.test."}}));
}

// Kind 2: the settings come from the camera's get_params.cgi and name the service's host.
TEST_F(DdnsCheck, CgiCameraSettings) {
  fakes::HttpServer camera;
  ASSERT_NE(camera.Start(0), 0);
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  const std::string got = T("IDS_CHECKDDNS_GETCONFIG");
  // The server is written in double quotes and the user in single quotes; both must be read
  // without them for the service check to find host and account.
  auto params = [](const std::string& service, const std::string& server, const std::string& port,
                   const std::string& user) {
    // Double and single quotes, as different firmware writes them.
    return "var ddns_service=" + service + ";\r\nvar ddns_proxy_svr=\"" + server +
           "\";\r\nvar ddns_proxy_port=" + port + ";\r\nvar ddns_user='" + user +
           "';\r\nvar ddns_pwd=\"pw\";\r\n";
  };
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    std::vector<Report> reports;  // after the first line
  };
  fakes::HttpReply silent;
  // A raw reply that writes nothing, so HttpGet gets no answer and the check reports ERR6.
  silent.raw = [](const fakes::HttpReply::RawWrite&, const fakes::HttpReply::RawPause&) {};
  // The configured host other.example.test also resolves to loopback, so the service sees a
  // getremote for the camera's account cam1.
  const Case cases[] = {
      {"configured: checked at the host it names",
       fakes::Text(200, params("7", "other.example.test", "808", "cam1")),
       {{1, got + T("IDS_CHECKDDNS_GETCONFIG_SUCC")},
        {0, T("IDS_CHECKDDNS2")},
        {2, T("IDS_CHECKDDNS2") + T("IDS_CHECKDDNS2_SUCC")}}},
      {"no service",
       fakes::Text(200, "var ddns_service=;\r\n"),
       {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR")}}},
      {"service 11 is another one",
       fakes::Text(200, params("11", kHost, "808", "cam1")),
       {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR2")}}},
      {"port 0",
       fakes::Text(200, params("7", kHost, "0", "cam1")),
       {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR3")}}},
      {"no ID",
       fakes::Text(200, params("7", kHost, "808", "")),
       {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR4")}}},
      {"no parameter reply",
       fakes::Text(200, "Auth Failed"),
       {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR5")}}},
      {"no answer", silent, {{0, T("IDS_CHECKDDNS_GETCONFIG_ERR6")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera.Handle("/get_params.cgi", c.reply);
    // The record's "stale" ID and password must be replaced by the camera's; "ad min" and "p&w"
    // exercise the query encoding.
    TCheckDDNSThread thread(hook_, Device(DevKind::kMoi, "stale", "stale"), camera.Url(""),
                            "ad min", "p&w");
    std::vector<Report> expected = {{0, got}};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(Run(thread), expected);
  }
  // The last request is from the silent case; its query shows the encoding.
  EXPECT_EQ(camera.Requests().back().query, "user=ad%20min&pwd=p%26w");
  // Only the configured case reaches the service, and with the ID read from the camera.
  EXPECT_EQ(service_.Seen(), std::vector<std::string>{"getremote.asp:cam1"});
}

// Kind 9: the series driver reads the settings; the device record's server and ID are checked.
TEST_F(DdnsCheck, TarnCameraSettings) {
  fakes::HttpServer camera;
  ASSERT_NE(camera.Start(0), 0);
  auto tarn = testutil::LoopbackTarn(hook_);
  // Installs the driver that CheckDdnsTarn consults; it is reset at the end so later tests run
  // without one.
  TarnDevice = tarn;
  TDevInfo device = Device(DevKind::kDh, "online", "pw");
  device.HttpPort = camera.port();
  tarn->SetDevice(device);
  service_.AddAccount("online", "pw", "cam.example.test:81");
  const std::string got = T("IDS_CHECKDDNS_GETCONFIG");
  // With service 11 the check succeeds; the service is then asked about the record's "online" ID,
  // not x.test.
  const std::string reply =
      "var ddns_service=11;\r\nvar ddns_proxy_svr=\"x.test\";\r\nvar ddns_proxy_port=808;\r\n"
      "var ddns_user=\"online\";\r\nvar ddns_pwd=\"pw\";\r\n";
  camera.Handle("/get_params.cgi", fakes::Text(200, reply));
  {
    TCheckDDNSThread thread(hook_, device, "", "admin", "");
    EXPECT_EQ(Run(thread),
              (std::vector<Report>{{0, got},
                                   {1, got + T("IDS_CHECKDDNS_GETCONFIG_SUCC")},
                                   {0, T("IDS_CHECKDDNS2")},
                                   {2, T("IDS_CHECKDDNS2") + T("IDS_CHECKDDNS2_SUCC")}}));
  }
  // Read anew: a service changed on the camera since is seen.
  std::string changed = reply;
  // Each check reads the camera again. With "=7;" the driver's status becomes 2, which maps to
  // ERR2.
  changed.replace(changed.find("=11;"), 4, "=7;");
  camera.Handle("/get_params.cgi", fakes::Text(200, changed));
  {
    TCheckDDNSThread thread(hook_, device, "", "admin", "");
    EXPECT_EQ(Run(thread), (std::vector<Report>{{0, got}, {0, T("IDS_CHECKDDNS_GETCONFIG_ERR2")}}));
  }
  TarnDevice.reset();
}

// Kind 5: the camera's own service state over CTP.
TEST_F(DdnsCheck, CtpCameraState) {
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(3);  // the third is a CTP camera
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  TDevInfo device = Device(DevKind::kCtp, "", "");
  // The CTP requests go to the third simulated camera's HTTP port.
  device.HttpPort = sim.Cameras()[2].http_port;
  const std::string first = T("IDS_CHECKING2");
  ASSERT_FALSE(first.empty());  // the line the success line then replaces
  const std::pair<int, std::vector<Report>> cases[] = {
      {0, {{0, first}, {2, T("IDS_CHECKDDNS2") + T("IDS_CHECKDDNS2_SUCC")}}},
      {1, {{0, first}, {0, kIndent + T("IDS_CANNOTCONNECTSERVER")}}},
      {4, {{0, first}, {0, kIndent + T("IDS_CANNOTCONNECTSERVER")}}},
      {2, {{0, first}, {0, kIndent + T("IDS_UNKNOWERR")}}},
      {5, {{0, first}, {0, kIndent + T("IDS_UNKNOWERR")}}},
      {3, {{0, first}, {0, kIndent + T("IDS_NOREG")}}},
      {7, {{0, first}}},
  };
  for (const auto& [state, reports] : cases) {
    SCOPED_TRACE(state);
    // Sets the state the simulated camera reports; state 7 falls outside the switch and adds no
    // line.
    sim.EditCtpState(2, [state = state](camera_sim::CtpCameraState& s) { s.oray_status = state; });
    TCheckDDNSThread thread(hook_, device, "", "admin", "");
    EXPECT_EQ(Run(thread), reports);
  }
  // Cleared before the closed-port case and at the end, so connections from the running simulator
  // do not carry over.
  CtpSockets().Clear();
  sim.Stop();
  device.HttpPort = 1;  // nothing listens
  TCheckDDNSThread thread(hook_, device, "", "admin", "");
  // No socket gives the unknown-error line.
  EXPECT_EQ(Run(thread), (std::vector<Report>{{0, first}, {0, kIndent + T("IDS_UNKNOWERR")}}));
  CtpSockets().Clear();
}

// On its own thread: each line reaches the handler on the main thread; a detached handler
// sees nothing more, and freeing a thread that still runs returns once its request ended.
TEST_F(DdnsCheck, ThreadHandsLinesToTheMainThread) {
  service_.AddAccount("online", "pw", "cam.example.test:81");
  std::vector<Report> reports;
  bool on_main = true;
  auto thread = std::make_unique<TCheckDDNSThread>(hook_, Device(DevKind::kUisp, "online", "pw"),
                                                   "", "admin", "");
  thread->SetReportHandler([&](TDdnsReportThread& t) {
    on_main = on_main && platform::os::IsMainThread();
    reports.emplace_back(t.Status(), t.Line());
  });
  // Resume runs the check on a worker; PumpQtUntil processes the main thread's queue, so the
  // posted hand-overs run until Finished turns true.
  thread->Resume();
  ASSERT_TRUE(PumpQtUntil([&] { return thread->Finished(); }));
  EXPECT_TRUE(on_main);
  // The start line and the success line.
  EXPECT_EQ(reports.size(), 2u);

  // A handler detached (here by itself, on its first line) sees nothing more.
  reports.clear();
  auto detached = std::make_unique<TCheckDDNSThread>(hook_, Device(DevKind::kUisp, "nobody", "pw"),
                                                     "", "admin", "");
  detached->SetReportHandler([&](TDdnsReportThread& t) {
    reports.emplace_back(t.Status(), t.Line());
    // Clearing the handler from inside itself works because HandOver calls a copy.
    t.SetReportHandler(nullptr);
  });
  detached->Resume();
  ASSERT_TRUE(PumpQtUntil([&] { return detached->Finished(); }));
  EXPECT_EQ(reports.size(), 1u);
  // The second check still ran its request even though nobody was listening any more: one
  // getremote per check.
  EXPECT_EQ(service_.Count("getremote.asp"), 2) << "the check itself ran on";

  // Freed while the service holds its answer back: the request is cancelled, nothing reported.
  service_.ScriptRemote("held", "1cam.example.test:81", 120000);
  auto held = std::make_unique<TCheckDDNSThread>(hook_, Device(DevKind::kUisp, "held", "pw"), "",
                                                 "admin", "");
  held->Resume();
  // Waits until the request is at the service, so the reset lands while it is under way.
  ASSERT_TRUE(PumpQtUntil([&] { return service_.Count("getremote.asp") == 3; }));
  const auto start = std::chrono::steady_clock::now();
  // The destructor's WaitFor sets terminated_, which cancels the request through StopSignal, and
  // then joins.
  held.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60))
      << "ended by the stop signal, not by the service's answer";

  // Freed while its line waits for the main thread: the destructor does not hang on it.
  auto freed = std::make_unique<TCheckDDNSThread>(hook_, Device(DevKind::kUisp, "online", "pw"), "",
                                                  "admin", "");
  freed->SetReportHandler([&](TDdnsReportThread&) { ADD_FAILURE() << "reported after free"; });
  freed->Resume();
  // Freed right after Resume: WaitFor on the main thread drops alive_ and terminates. Any
  // hand-over already posted then returns without calling the handler, and ProcessMessages runs
  // such queued calls.
  freed.reset();
  testutil::ProcessMessages();
}

}  // namespace
