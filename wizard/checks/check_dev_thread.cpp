/*
 * Runs one reachability probe of a camera URL on a worker thread and reports the outcome on the
 * main thread. Resume starts the thread, which runs Execute to choose the probe by kind and store
 * 1 or 0, then marks the check finished and posts OnTerminate. The posted call holds only a weak
 * copy of alive_, so a check freed before it runs is skipped. CtpProbeTarget and ProbeCtp supply
 * the CTP kind's host, port and keepalive.
 */
#include "wizard/checks/check_dev_thread.h"

#include <charconv>
#include <utility>

#include "foundation/tools.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/dev_info.h"

namespace {
constexpr int64_t kStatusPauseMs = 3000;
}  // namespace

TCheckDevThread::TCheckDevThread(platform::net::MainThreadHook& MainThread, int32_t Kind,
                                 std::string Url, platform::os::Clock& clock)
    : main_thread_(MainThread), kind_(Kind), url_(std::move(Url)), clock_(clock) {}

TCheckDevThread::~TCheckDevThread() {
  // Resetting before the join makes any OnTerminate still queued return without touching the freed
  // object.
  alive_.reset();
  if (thread_.joinable()) thread_.join();
}

void TCheckDevThread::Resume() {
  if (thread_.joinable()) return;
  std::weak_ptr<int> alive = alive_;
  thread_ = std::thread([this, alive] {
    Execute();
    finished_ = true;
    main_thread_.PostToMainThread([this, alive] {
      if (alive.expired()) return;
      if (OnTerminate) OnTerminate(*this);
    });
  });
}

void TCheckDevThread::Execute() {
  std::string content;
  bool ok = false;
  switch (kind_) {
    case DevKind::kUisp:
      ok = TTools::UrlExists(url_, TimeoutMs, "", "");
      break;
    case DevKind::kBin:
      clock_.SleepMs(kStatusPauseMs);
      ok = TTools::HttpGet(url_ + "/get_status.cgi", content, TimeoutMs, "", "");
      break;
    case DevKind::kCtp:
      ok = ProbeCtp(url_);
      break;
    default:
      ok = TTools::HttpGet(url_, content, TimeoutMs, "", "");
      break;
  }
  result_ = ok ? 1 : 0;
}

void CtpProbeTarget(const std::string& Url, std::string& Host, int& Port) {
  const std::string rest = Url.size() > 7 ? Url.substr(7) : std::string();
  const size_t colon = rest.find(':');
  Host = rest.substr(0, colon);
  if (colon == std::string::npos) {
    // The LAN URL leaves out port 80.
    Port = 80;
    return;
  }
  const std::string_view digits = std::string_view(rest).substr(colon + 1);
  int port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // An empty or partly numeric port, such as ":x1" or ":81a", falls back to 81.
  Port = ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? port : 81;
}

bool ProbeCtp(const std::string& Url) {
  std::string host;
  int port = 0;
  CtpProbeTarget(Url, host, port);
  if (host.empty()) return false;
  const CtpSocketPtr socket = GetCtpSocket(host, port);
  return socket && CtpKeepAlive(socket);
}
