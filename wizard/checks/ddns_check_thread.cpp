/*
 * Runs the two DDNS checks on worker threads and hands each progress line to the main thread.
 * TDdnsReportThread owns the std::thread, the stop flag and the hand-over. Resume runs Execute on
 * a new thread. ReportLine stores status and line, then HandOver posts the handler call to the
 * main thread and blocks until it has run or Terminate fires; after Execute the end handler runs
 * the same way unless the check was stopped. TCheckDDNSThread reads the settings according to the
 * device kind and, when they pass, continues into DdnsRegistrationCheck; TCheckFortwordThread asks
 * the service for the camera's address and then polls checkurl up to three times.
 */
#include "wizard/checks/ddns_check_thread.h"

#include <map>
#include <utility>

#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/net/cgi_var_reply.h"
#include "platform/os/mutex.h"
#include "platform/os/thread_check.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/checks/ddns_service.h"

namespace {

// Put before error and advice lines but not before step or result lines; the tests build their
// expected lines with the same four spaces.
const std::string kIndent = "    ";  // the prefix of error lines

// `Text` with its first "%s" replaced by `Arg`.
std::string FormatOne(std::string Text, const std::string& Arg) {
  // Only the first "%s" is replaced, by plain string replacement, so a "%s" or "%n" inside Arg
  // stays text; e.g. "server %s." with "h.test" gives "server h.test.", and a Text without "%s"
  // comes back unchanged.
  const auto at = Text.find("%s");
  if (at != std::string::npos) Text.replace(at, 2, Arg);
  return Text;
}

// English texts, in the language files' escaped form.
const std::map<std::string, const char*>& EnglishTexts() {
  // Built once on first use, as a function-local static whose initialisation is thread-safe. The
  // keys are the ids passed to DdnsText, and "$t" becomes a tab after StrRes::Unescape, as the
  // expected "Checking...\t\tFailure" line in the tests shows.
  static const std::map<std::string, const char*> texts = {
      {"IDS_CHECKDDNS_GETCONFIG", "Obtaining DDNS options from the camera..."},
      {"IDS_CHECKDDNS_GETCONFIG_SUCC", "$t$tSuccess!"},
      {"IDS_CHECKDDNS_GETCONFIG_ERR", "$tFailure: can not obtain DDNS information."},
      {"IDS_CHECKDDNS_GETCONFIG_ERR2",
       "$tFailure: DDNS has not chosen then IPCam type, please click the \"Settings\" button to "
       "change the settings."},
      {"IDS_CHECKDDNS_GETCONFIG_ERR3",
       "$tFailure: DDNS server and port were not set, click the Settings button to change the "
       "settings."},
      {"IDS_CHECKDDNS_GETCONFIG_ERR4",
       "$tFailure: DDNS account is not set, click the Settings button to change the settings."},
      {"IDS_CHECKDDNS_GETCONFIG_ERR5",
       "$tFailure: Password is incorrect. Please click \"Redetect\" button."},
      {"IDS_CHECKDDNS_GETCONFIG_ERR6",
       "$tFailure: Camera can not be accessed, please check the camera's IP and other settings, "
       "or return to the \"Select Camera\" to reset."},
      {"IDS_CHECKDDNS2", "Obtaining DDNS registration status ..."},
      {"IDS_CHECKDDNS2_SUCC", "$t$tSuccess!"},
      {"IDS_CHECKDDNS2_ERR_DO",
       "Approach:$n        1.Check whether SN setting is correct;$n        2.Please contact "
       "product vendor technical support."},
      {"IDS_CHECKDDNS2_ERR_DO2",
       "Approach:$n        1.Whether the network can connect to external network;$n        "
       "2.Check the camera's gateway setting;$n        3.Check the camera's DNS server "
       "setting;$n        4.Whether TCP port 808 is not blocked in this networks or not."},
      {"IDS_NOID", "Error: no DDNS account.$n$nPlease check the DDNS setting in the camera."},
      {"IDS_NOREG",
       "Error: DDNS account and password are correct, but have not logined DNS server."},
      {"IDS_ERRPWD",
       "Error: DDNS password is incorrect$n$nPlease check the DDNS setting in the camera."},
      {"IDS_UNKNOWERR", "Error: unknown error $n$n please contact the IP camera supplier."},
      {"IDS_CANNOTCONNECTSERVER",
       "Error: could not connect the DDNS server $n$n please check if the internet connection "
       "of your pc is ok"},
      {"IDS_CHECKING", "Checking..."},
      {"IDS_CHECKING2", "Obtaining the DDNS status from the camera..."},
      {"IDS_DEVOFFLINE",
       "Error: the DDNS account exists, but the camera is not online.$n$nPlease check the "
       "camera's network connection and its DDNS setting."},
      {"IDS_CHECKSUCC", "Checking...$t$tSuccefully"},
      {"IDS_CHECKFAIL_NOTCONNECT", "Checking...$t$tFailure, Can not connect the server %s."},
      {"IDS_CHECKFAIL_NOTCONNECTDEV",
       "Checking...$t$tFailed, this camera can not be connected in external network."},
      {"IDS_CHECKDO_PORTFORWARD",
       "Approach:$n        1.Check the current computer can access the network properly;$n "
       "       2.The LAN has not blocked TCP 808 port;$n        3.Please contact product vendor "
       "technical support;"},
      {"IDS_CHECKDO_PORTFORWARD2",
       "Approach:$n        1.Click the button \"Set port mapping\" to set port mapping in the "
       "router;$n        2.The port mapping is not set up in the router, or port mapping is "
       "invalid;$n        3.There are multi-level network routing.$n        4.Please contact "
       "product vendor technical support."},
  };
  return texts;
}

}  // namespace

// The current language's text wins, and the English table is consulted only when that text is
// empty; an id found in neither gives an empty string. Only the English fallback is unescaped
// here; the resource text is returned as StrRes::GetString gives it.
std::string DdnsText(const std::string& Id) {
  std::string text = StrRes::GetString(Id);
  if (!text.empty()) return text;
  const auto it = EnglishTexts().find(Id);
  return it == EnglishTexts().end() ? std::string() : StrRes::Unescape(it->second);
}

// ----- TDdnsReportThread -----

TDdnsReportThread::TDdnsReportThread(platform::net::MainThreadHook& MainThread)
    : main_thread_(MainThread) {}

TDdnsReportThread::~TDdnsReportThread() {
  // Derived classes wait in their destructors; this one only covers a thread never started.
  WaitFor();
}

void TDdnsReportThread::ReportLine(int32_t Status, const std::string& Line) {
  // After Terminate nothing is stored or handed over, so a stopped check's later lines never reach
  // the page and the worker never blocks on the main thread again.
  if (terminated_) return;
  // status_ and line_ are written on the worker and read by the handler through Status() and
  // Line(); because HandOver waits for the handler, the next ReportLine cannot overwrite them
  // while it runs.
  status_ = Status;
  line_ = Line;
  HandOver(false);
}

void TDdnsReportThread::HandOver(bool end) {
  std::weak_ptr<int> alive;
  {
    // The main thread drops alive_ while this thread may still report.
    platform::os::MutexLock lock(mutex_);
    // Copied under mutex_ because WaitFor resets alive_ on the main thread; the weak copy lets the
    // queued call notice that the object is being destroyed without touching its members.
    alive = alive_;
  }
  // One lambda serves both handlers through `end`; it returns without calling anything when the
  // object is going away or the check was stopped.
  auto report = [this, alive, end] {
    if (alive.expired() || terminated_) return;
    // Looked up here, on the main thread, where the page sets and clears it.
    if (const ReportHandler& set = end ? end_handler_ : handler_) {
      // The handler is copied before the call, so a handler that clears itself with
      // SetReportHandler(nullptr), as the tests do, does not destroy the function object it is
      // running in.
      ReportHandler handler = set;
      handler(*this);
    }
  };
  // On the main thread (Execute called directly, as in the tests) the handler runs inline. Posting
  // and waiting there would never return, because the queued call could only run after this wait
  // ended.
  if (platform::os::IsMainThread()) {
    report();
    return;
  }
  // Handed over by a queued call that the worker waits for; Terminate ends the wait, so the
  // main thread can free the object while a hand-over is still queued.
  auto done = std::make_shared<bool>(false);
  const bool queued = main_thread_.PostToMainThread([this, alive, done, report] {
    report();
    // Once alive_ is gone the object may be freed, so mutex_ and wake_ must not be touched; the
    // lambda stops before locking.
    if (alive.expired()) return;
    platform::os::MutexLock lock(mutex_);
    *done = true;
    wake_.NotifyAll();
  });
  // If the hook refuses the post there is nothing to wait for, and the line never reaches the
  // handler.
  if (!queued) return;
  platform::os::MutexLock lock(mutex_);
  // Ends when the main thread has run the report or Terminate has set terminated_. Both are set
  // under mutex_ before the notify, so the wake-up cannot fall between the predicate check and the
  // wait.
  wake_.Wait(mutex_, [&]() REQUIRES(mutex_) { return *done || terminated_.load(); });
}

void TDdnsReportThread::Resume() {
  // A second Resume while thread_ is joinable (running, or finished but not yet joined) does
  // nothing.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    Execute();
    // The end handler runs only for a check that was not stopped. finished_ is set after it
    // returns, so a caller polling Finished also sees the end handler's effects.
    if (!terminated_) HandOver(true);
    finished_ = true;
  });
}

void TDdnsReportThread::Terminate() {
  // Set under mutex_ so a waiter in HandOver or Pause cannot miss the wake-up; the same flag is
  // the StopSignal that cancels the check's HTTP requests.
  platform::os::MutexLock lock(mutex_);
  terminated_ = true;
  wake_.NotifyAll();
}

void TDdnsReportThread::WaitFor() {
  if (thread_.joinable()) {
    // Only the main thread drops alive_. A hand-over it has already queued then does nothing
    // instead of calling into an object being destroyed.
    if (platform::os::IsMainThread()) {
      platform::os::MutexLock lock(mutex_);
      alive_.reset();
    }
    // Needed before join: the worker may be waiting on a hand-over that only the main thread,
    // about to block in join, could run; Terminate ends that wait.
    Terminate();
    thread_.join();
  }
}

bool TDdnsReportThread::Pause(int ms) {
  platform::os::MutexLock lock(mutex_);
  // A spurious wake-up re-checks the predicate, so only Terminate or the timeout ends the sleep;
  // the result tells the caller whether to go on.
  wake_.WaitFor(mutex_, std::chrono::milliseconds(ms),
                [&]() REQUIRES(mutex_) { return terminated_.load(); });
  return !terminated_;
}

// ----- TCheckDDNSThread -----

TCheckDDNSThread::TCheckDDNSThread(platform::net::MainThreadHook& MainThread,
                                   const TDevInfo& Device, std::string BaseUrl, std::string User,
                                   std::string Password)
    : TDdnsReportThread(MainThread),
      kind_(Device.Kind),
      base_url_(std::move(BaseUrl)),
      user_(std::move(User)),
      password_(std::move(Password)),
      ip_(Device.IP),
      http_port_(Device.HttpPort),
      server_(Device.DdnsServer),
      id_(Device.DdnsId),
      ddns_password_(Device.DdnsPwd) {}

// Joins here, while the derived fields that the worker's Execute reads still exist.
TCheckDDNSThread::~TCheckDDNSThread() { WaitFor(); }

void TCheckDDNSThread::Execute() {
  // The kind picks the settings read: get_params.cgi for kMoi, the series driver for kDh, and the
  // camera's own state for kCtp. Any other kind goes straight to the service check with the
  // server, ID and password copied from the device record.
  switch (kind_) {
    case DevKind::kMoi:
      CheckDdnsCgi();
      break;
    case DevKind::kDh:
      CheckDdnsTarn();
      break;
    case DevKind::kCtp:
      CheckDdnsCtp();
      break;
    default:
      DdnsRegistrationCheck();
      break;
  }
}

void TCheckDDNSThread::CheckDdnsCgi() {
  ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG"));
  std::string reply;
  // User and password are URL-encoded, e.g. "ad min" and "p&w" become user=ad%20min&pwd=p%26w.
  // StopSignal lets Terminate cancel the request, and no answer at all is reported as ERR6.
  if (!TTools::HttpGet(base_url_ + "/get_params.cgi?user=" + TTools::UrlEncode(user_) +
                           "&pwd=" + TTools::UrlEncode(password_),
                       reply, ConfigTimeoutMs, "", "", nullptr, StopSignal())) {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR6"));
    return;
  }
  // A reply without "var" is taken for a refused login (ERR5) rather than a settings page.
  if (reply.find("var") == std::string::npos) {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR5"));
    return;
  }
  // Values in either kind of quotes are read without them: a server name that kept its double
  // quotes would name no host.
  const CgiVarReply vars(reply);
  // The values the camera reports take the place of the device record's server_ and id_, so
  // DdnsRegistrationCheck asks about the host and account configured on the camera.
  vars.Find("var ddns_service", service_);
  vars.Find("var ddns_proxy_svr", server_);
  vars.Find("var ddns_proxy_port", port_);
  vars.Find("var ddns_user", id_);
  vars.Find("var ddns_pwd", ddns_password_);
  // Only the first failing condition is reported, in this order: an empty service, a service other
  // than "7", an empty server or a port that is empty or "0", then an empty account. The password
  // read above is not checked.
  if (service_.empty()) {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR"));
  } else if (service_ != "7") {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR2"));
  } else if (server_.empty() || port_.empty() || port_ == "0") {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR3"));
  } else if (id_.empty()) {
    ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG_ERR4"));
  } else {
    // Status 1 replaces the "Obtaining" line with that same text plus the success suffix.
    ReportLine(1, DdnsText("IDS_CHECKDDNS_GETCONFIG") + DdnsText("IDS_CHECKDDNS_GETCONFIG_SUCC"));
    DdnsRegistrationCheck();
  }
}

void TCheckDDNSThread::CheckDdnsTarn() {
  ReportLine(0, DdnsText("IDS_CHECKDDNS_GETCONFIG"));
  // Without a series driver the status is 6, which gives ERR6. Statuses 1 to 6 index kErrors (3
  // gives ERR3); any other value counts as success, and server_ and id_ keep the device record's
  // values.
  const int status = TarnDevice ? TarnDevice->GetDDNS(user_, password_, false).status : 6;
  static const char* const kErrors[] = {
      "IDS_CHECKDDNS_GETCONFIG_ERR",  "IDS_CHECKDDNS_GETCONFIG_ERR2",
      "IDS_CHECKDDNS_GETCONFIG_ERR3", "IDS_CHECKDDNS_GETCONFIG_ERR4",
      "IDS_CHECKDDNS_GETCONFIG_ERR5", "IDS_CHECKDDNS_GETCONFIG_ERR6",
  };
  if (status >= 1 && status <= 6) {
    ReportLine(0, DdnsText(kErrors[status - 1]));
    return;
  }
  ReportLine(1, DdnsText("IDS_CHECKDDNS_GETCONFIG") + DdnsText("IDS_CHECKDDNS_GETCONFIG_SUCC"));
  DdnsRegistrationCheck();
}

void TCheckDDNSThread::CheckDdnsCtp() {
  ReportLine(0, DdnsText("IDS_CHECKING2"));
  // If no socket opens for the camera's IP and HTTP port, the unknown-error line is reported.
  const CtpSocketPtr socket = GetCtpSocket(ip_, http_port_);
  if (!socket) {
    ReportLine(0, kIndent + DdnsText("IDS_UNKNOWERR"));
    return;
  }
  // 0 is success, 1 and 4 report no server connection, 2 and 5 an unknown error, and 3 not
  // registered. Any other state adds no line after the first.
  switch (CtpGetOrayState(socket)) {
    case 0:
      ReportLine(2, DdnsText("IDS_CHECKDDNS2") + DdnsText("IDS_CHECKDDNS2_SUCC"));
      break;
    case 1:
    case 4:
      ReportLine(0, kIndent + DdnsText("IDS_CANNOTCONNECTSERVER"));
      break;
    case 2:
    case 5:
      ReportLine(0, kIndent + DdnsText("IDS_UNKNOWERR"));
      break;
    case 3:
      ReportLine(0, kIndent + DdnsText("IDS_NOREG"));
      break;
    default:
      break;
  }
}

void TCheckDDNSThread::DdnsRegistrationCheck() {
  using DdnsService::RemoteAnswer;
  ReportLine(0, DdnsText("IDS_CHECKDDNS2"));
  // Stops before the first request once Terminate has come, e.g. while the line above was being
  // handed over.
  if (Terminated()) return;
  std::string answer;
  // No answer from the service, including a request cancelled through StopSignal, is reported as
  // no server connection.
  if (!DdnsService::Ask(DdnsService::GetRemoteUrl(server_, id_), answer, StopSignal())) {
    ReportLine(0, kIndent + DdnsText("IDS_CANNOTCONNECTSERVER"));
    return;
  }
  const RemoteAnswer remote = DdnsService::ReadGetRemote(answer);
  // An online account ends the check at once with the success line.
  if (remote.state == RemoteAnswer::kOnline) {
    ReportLine(2, DdnsText("IDS_CHECKDDNS2") + DdnsText("IDS_CHECKDDNS2_SUCC"));
    return;
  }
  // Both the zero flag and the token count: "0IDS_SERVER_NOID" is an unknown account, while
  // "2IDS_SERVER_NOID" falls through to the unknown-error branch below.
  if (remote.zero && remote.state == RemoteAnswer::kNoId) {
    ReportLine(0, kIndent + DdnsText("IDS_NOID"));
    ReportLine(0, kIndent + DdnsText("IDS_CHECKDDNS2_ERR_DO"));
    return;
  }
  // Only a zero, offline answer goes on to the password check; every other answer, an empty one
  // included, is an unknown error.
  if (!remote.zero || remote.state != RemoteAnswer::kOffline) {
    ReportLine(0, kIndent + DdnsText("IDS_UNKNOWERR"));
    return;
  }
  if (Terminated()) return;
  // The password check tells a wrong password apart from a right one whose camera has not logged
  // in.
  if (!DdnsService::Ask(DdnsService::CheckAuthUrl(server_, id_, ddns_password_), answer,
                        StopSignal())) {
    ReportLine(0, kIndent + DdnsText("IDS_CANNOTCONNECTSERVER"));
    return;
  }
  // kOk means the credentials are right but the camera is offline, so network advice follows the
  // not-registered line.
  switch (DdnsService::ReadCheckAuth(answer)) {
    case DdnsService::AuthAnswer::kOk:
      ReportLine(0, kIndent + DdnsText("IDS_NOREG"));
      ReportLine(0, kIndent + DdnsText("IDS_CHECKDDNS2_ERR_DO2"));
      break;
    case DdnsService::AuthAnswer::kNoId:
      ReportLine(0, kIndent + DdnsText("IDS_NOID"));
      break;
    case DdnsService::AuthAnswer::kNoAuth:
      ReportLine(0, kIndent + DdnsText("IDS_ERRPWD"));
      break;
    case DdnsService::AuthAnswer::kOther:
      ReportLine(0, kIndent + DdnsText("IDS_UNKNOWERR"));
      break;
  }
}

// ----- TCheckFortwordThread -----

TCheckFortwordThread::TCheckFortwordThread(platform::net::MainThreadHook& MainThread,
                                           std::string Server, std::string OuterUrl,
                                           std::string User, std::string Password,
                                           std::string DdnsId)
    : TDdnsReportThread(MainThread),
      server_(std::move(Server)),
      outer_url_(std::move(OuterUrl)),
      user_(std::move(User)),
      password_(std::move(Password)),
      id_(std::move(DdnsId)) {}

// Joins while the strings that Execute reads still exist.
TCheckFortwordThread::~TCheckFortwordThread() { WaitFor(); }

int TCheckFortwordThread::CheckUrlOnce(const std::string& Url) {
  std::string answer;
  // A failed or cancelled request gives 2; an answer ReadCheckUrl accepts gives 0, and any other
  // answer gives 1.
  if (!DdnsService::Ask(Url, answer, StopSignal())) return 2;
  return DdnsService::ReadCheckUrl(answer) ? 0 : 1;
}

void TCheckFortwordThread::Execute() {
  using DdnsService::RemoteAnswer;
  // Built once, before any request, with the server name inserted by FormatOne's plain
  // replacement; both failure paths below reuse it.
  const std::string not_connect = FormatOne(DdnsText("IDS_CHECKFAIL_NOTCONNECT"), server_);
  std::string answer;
  if (!DdnsService::Ask(DdnsService::GetRemoteUrl(server_, id_), answer, StopSignal())) {
    ReportLine(1, not_connect);
    return;
  }
  const RemoteAnswer remote = DdnsService::ReadGetRemote(answer);
  // Only an online account yields an address to test; the other states end the check with their
  // own lines. Unlike DdnsRegistrationCheck, the zero flag is not consulted here.
  switch (remote.state) {
    case RemoteAnswer::kOnline:
      break;
    case RemoteAnswer::kNoId:
      ReportLine(0, kIndent + DdnsText("IDS_NOID"));
      ReportLine(0, kIndent + DdnsText("IDS_CHECKDDNS2_ERR_DO"));
      return;
    case RemoteAnswer::kOffline:
      ReportLine(0, kIndent + DdnsText("IDS_DEVOFFLINE"));
      return;
    case RemoteAnswer::kOther:
      ReportLine(0, kIndent + DdnsText("IDS_UNKNOWERR"));
      return;
  }
  // remote.address is the host:port the service reported, e.g. "cam.example.test:81", wrapped into
  // the checkurl request.
  const std::string url = DdnsService::CheckUrlUrl(server_, remote.address);
  // The number shown runs one ahead of the tries. "Checking...1" comes before the first try, and
  // each failed try shows the next number, so three failures end at "4".
  ReportLine(0, DdnsText("IDS_CHECKING") + "1");
  int result = 2;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (Terminated()) return;
    result = CheckUrlOnce(url);
    if (result == 0) break;
    // A failed try pauses even in the last round. A false result means Terminate, which ends the
    // check with no result lines.
    if (!Pause(RetryPauseMs)) return;
    ReportLine(1, DdnsText("IDS_CHECKING") + std::to_string(attempt + 1));
  }
  // After the loop, result holds the last try's outcome. 1 means the service answered but could
  // not reach the camera, hence port-mapping advice; 2 means the service itself did not answer.
  if (result == 0) {
    ReportLine(2, DdnsText("IDS_CHECKSUCC"));
  } else if (result == 1) {
    ReportLine(1, DdnsText("IDS_CHECKFAIL_NOTCONNECTDEV"));
    ReportLine(0, kIndent + DdnsText("IDS_CHECKDO_PORTFORWARD2"));
  } else {
    ReportLine(1, not_connect);
    ReportLine(0, kIndent + DdnsText("IDS_CHECKDO_PORTFORWARD"));
  }
}
