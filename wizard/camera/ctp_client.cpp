/*
 * Sends text commands to cameras over TCP and reads their replies. CtpRequestText and CtpBody
 * build a request, TCTPSocket::Exchange connects on first use, sends it and reads until
 * CtpNextReadStep decides to keep the reply, keep it and close the connection, or fail.
 * Connections are shared through one process-wide pool keyed by address and port; before reusing
 * one, the pool checks it with a keepalive command and drops it if that fails. Reboot commands run
 * on pool threads that are joined when later reboots start and when the pool is destroyed. The
 * time limits are global and are copied at the start of each exchange, and CtpReplyLines splits a
 * reply's body into the option lines that the command functions read.
 */
#include "wizard/camera/ctp_client.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/convert.h"
#include "platform/net/resolver.h"
#include "platform/os/ascii.h"
#include "platform/os/mutex.h"
#include "wizard/camera/ctp_reply_reading.h"

namespace {

// Each Exchange copies the limits once under this mutex, so a change takes effect from the next
// exchange, not one already reading.
platform::os::Mutex g_timeouts_mutex;
CtpTimeouts g_timeouts GUARDED_BY(g_timeouts_mutex);

std::string Trim(std::string_view text) { return std::string(platform::os::TrimBlanks(text)); }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != text.npos; }

// Compares byte by byte after lowering case, so "Content-Length: 5" matches the prefix
// "content-length:"; a text shorter than the prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// Clamped to 0 once the deadline is reached; callers treat 0 as the deadline having passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// The first content-length line decides the result; -1 means no line, an empty value, a non-digit,
// or more than 9 digits, which keeps the value below one billion so it cannot overflow.
long long CtpContentLength(std::string_view reply, size_t header_end) {
  std::string_view headers = reply.substr(0, header_end);
  size_t pos = 0;
  // Using <= lets a last line without a trailing CRLF be read; pos = eol + 2 then passes the end
  // and stops the loop.
  while (pos <= headers.size()) {
    size_t eol = headers.find("\r\n", pos);
    if (eol == headers.npos) eol = headers.size();
    std::string_view line = platform::os::TrimBlanks(headers.substr(pos, eol - pos));
    constexpr std::string_view kName = "content-length:";
    if (StartsWithNoCase(line, kName)) {
      std::string_view value = platform::os::TrimBlanks(line.substr(kName.size()));
      if (value.empty() || value.size() > 9) return -1;
      long long length = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return -1;
        length = length * 10 + (c - '0');
      }
      return length;
    }
    pos = eol + 2;
  }
  return -1;
}

// Example: with "CTP/1.0 200 OK\r\nContent-Length:5\r\n\r\nabc" just received and time left, the
// length is 5 and only 3 body bytes are in, so the result is kWaitDeadline; once "de" arrives it
// is kKeep.
CtpReadStep CtpNextReadStep(std::string_view reply, CtpReceived last, bool deadline_passed,
                            size_t max_reply) {
  const size_t header_end = reply.find("\r\n\r\n");
  const bool headers_in = header_end != reply.npos;
  const long long length = headers_in ? CtpContentLength(reply, header_end) : -1;
  // Complete only when a length was announced and the whole body has arrived; extra bytes past it
  // still count as complete.
  const bool complete =
      length >= 0 && reply.size() >= header_end + 4 + static_cast<size_t>(length);
  // The last receive was a time-out or a close rather than data.
  if (last != CtpReceived::kData) {
    if (!headers_in) return CtpReadStep::kFail;  // closed, broken or silent before the header block
    if (last == CtpReceived::kClosed) return CtpReadStep::kRetire;  // closed after the reply
    // A time-out is the end of a reply without a length, or a length never reached.
    return deadline_passed ? CtpReadStep::kRetire : CtpReadStep::kKeep;
  }
  if (reply.size() >= max_reply) {
    // Cut short: unless the reply is known to be complete, what is left of it would be taken
    // for the answer to the next command.
    if (!headers_in) return CtpReadStep::kFail;
    return complete ? CtpReadStep::kKeep : CtpReadStep::kRetire;
  }
  if (!headers_in) return deadline_passed ? CtpReadStep::kFail : CtpReadStep::kWaitDeadline;
  // With no length, waiting idle_ms ends in a time-out; the next call then sees kTimeout before
  // the deadline and keeps the reply, so a pause after the header block ends it.
  if (length < 0) return CtpReadStep::kWaitIdle;
  if (complete) return CtpReadStep::kKeep;
  return deadline_passed ? CtpReadStep::kRetire : CtpReadStep::kWaitDeadline;
}

CtpTimeouts GetCtpTimeouts() {
  platform::os::MutexLock lock(g_timeouts_mutex);
  return g_timeouts;
}

void SetCtpTimeouts(const CtpTimeouts& timeouts) {
  platform::os::MutexLock lock(g_timeouts_mutex);
  g_timeouts = timeouts;
  // A zero limit is stored as one byte.
  if (g_timeouts.max_reply == 0) g_timeouts.max_reply = 1;
}

// ----- TCTPSocket -----

TCTPSocket::TCTPSocket(const std::string& IP, int Port) : ip_(IP), port_(Port) {
  // Accepts only a dotted IPv4 address and a port from 1 to 65535; otherwise it throws, and the
  // pool turns that into a null socket.
  in_addr addr{};
  if (!platform::net::IsDottedIpv4(IP) || inet_pton(AF_INET, IP.c_str(), &addr) != 1) {
    throw std::invalid_argument("");
  }
  if (Port < 1 || Port > 65535) throw std::invalid_argument("");
  address_ = ntohl(addr.s_addr);
}

bool TCTPSocket::Dead() const { return dead_.load(); }

void TCTPSocket::Shutdown() {
  // dead_ is set before the socket is shut down, so an Exchange that is still connecting sees it
  // at the check after Connect.
  dead_ = true;
  socket_.Shutdown();
}

// Exchanges on one socket run one at a time. Each failure shuts the socket for good and returns an
// empty string, so later calls return empty at once and the pool's keepalive check replaces the
// socket.
std::string TCTPSocket::Exchange(const std::string& request) {
  platform::os::MutexLock lock(exchange_mutex_);
  if (dead_) return {};
  const CtpTimeouts t = GetCtpTimeouts();
  auto fail = [this]() -> std::string {
    Shutdown();
    return {};
  };

  if (!connect_tried_) {
    // The camera gets one chance to accept, within the write wait; a connection that never
    // came up stays dead so that the pool replaces it.
    connect_tried_ = true;
    if (!socket_.Connect(ip_, static_cast<uint16_t>(port_), t.write_wait_ms)) return fail();
    if (dead_) return fail();  // shut down while connecting
    socket_.SetNoDelay(true);
  }
  if (!socket_.SendAll(request.data(), request.size(), t.write_wait_ms)) return fail();

  // A reply may come in several segments: read until the header block and the announced body
  // are in, or, without a length, until the camera falls silent for a moment after its header
  // block. Until the header block is complete the reply's own deadline holds: a camera may pause
  // inside it, and a fragment taken for the reply would leave its rest for the next command.
  std::string reply;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(t.reply_wait_ms);
  char buffer[4096];
  CtpReceived last = CtpReceived::kData;
  for (;;) {
    const int remaining = RemainingMs(deadline);
    const CtpReadStep step = CtpNextReadStep(reply, last, remaining == 0, t.max_reply);
    if (step == CtpReadStep::kKeep) return reply;
    if (step == CtpReadStep::kFail) return fail();
    // The reply read so far is returned, but the connection is closed because where this reply
    // ends is not certain.
    if (step == CtpReadStep::kRetire) {
      Shutdown();
      return reply;
    }
    // Replies without a length wait only for a moment of silence; all others wait up to their
    // deadline.
    const int wait = step == CtpReadStep::kWaitIdle ? t.idle_ms : remaining;
    // Never reads past max_reply; CtpNextReadStep returns before any wait once that size is
    // reached, so room is at least one byte.
    const size_t room = std::min(sizeof buffer, t.max_reply - reply.size());
    const int got = socket_.Receive(buffer, room, wait);
    if (got > 0) {
      reply.append(buffer, static_cast<size_t>(got));
      last = CtpReceived::kData;
    } else {
      // Any other result, a close or an error, counts as closed.
      last = got == platform::net::TcpSocket::kTimeout ? CtpReceived::kTimeout
                                                       : CtpReceived::kClosed;
    }
  }
}

// ----- the pool -----

struct CtpSocketPool::Reboot {
  // Shared with the thread's own lambda, so done stays valid even after the entry leaves the list.
  std::thread thread;
  std::atomic<bool> done{false};
};

CtpSocketPool::~CtpSocketPool() {
  // Set first so that Get returns null from now on, including for reboot threads that have not
  // fetched their socket yet.
  closing_ = true;
  {
    platform::os::MutexLock lock(live_mutex_);
    for (auto& weak : live_) {
      // Shutting every live socket unblocks exchanges in progress, so the joins below do not wait
      // out full time-outs.
      if (auto socket = weak.lock()) socket->Shutdown();
    }
  }
  JoinReboots();
  Clear();
}

// Reuse costs a keepalive round trip, made while holding mutex_, so other callers of Get wait for
// it.
CtpSocketPtr CtpSocketPool::Get(const std::string& IP, int Port) {
  platform::os::MutexLock lock(mutex_);
  if (closing_) return nullptr;
  const std::string key = IP + "|" + std::to_string(Port);
  auto it = sockets_.find(key);
  if (it != sockets_.end()) {
    if (CtpKeepAlive(it->second.get())) return it->second;
    // A failed exchange killed the connection; whoever still holds it sees it fail.
    sockets_.erase(it);
  }
  CtpSocketPtr socket;
  try {
    socket = std::make_shared<TCTPSocket>(IP, Port);
  } catch (const std::exception&) {
    return nullptr;
  }
  sockets_[key] = socket;
  // Weak references to every socket handed out, including ones already dropped from the map but
  // still held, so the destructor can shut them down; expired ones are pruned on each Get.
  platform::os::MutexLock live_lock(live_mutex_);
  std::erase_if(live_, [](const std::weak_ptr<TCTPSocket>& weak) { return weak.expired(); });
  live_.push_back(socket);
  return socket;
}

// Only the pool's entry is removed; the connection stays open for whoever still holds it.
void CtpSocketPool::Release(const CtpSocketPtr& Socket) {
  if (!Socket) return;
  platform::os::MutexLock lock(mutex_);
  for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
    if (it->second == Socket) {
      sockets_.erase(it);
      break;
    }
  }
}

void CtpSocketPool::Clear() {
  platform::os::MutexLock lock(mutex_);
  sockets_.clear();
}

size_t CtpSocketPool::Count() const {
  platform::os::MutexLock lock(mutex_);
  return sockets_.size();
}

void CtpSocketPool::StartReboot(const std::string& IP, int Port) {
  auto reboot = std::make_shared<Reboot>();
  platform::os::MutexLock lock(reboots_mutex_);
  // Threads that have ended are joined here, so the list stays short.
  for (auto& r : reboots_) {
    // Only threads that have set done are joined; those still running stay in the list.
    if (r->done && r->thread.joinable()) r->thread.join();
  }
  std::erase_if(reboots_, [](const std::shared_ptr<Reboot>& r) { return !r->thread.joinable(); });
  // The thread goes through CtpRequest and the pool, so it shares the pooled connection and gets
  // nothing once the pool is closing.
  reboot->thread = std::thread([reboot, IP, Port] {
    CtpRequest(IP, Port, CtpRequestText("restart", "\r\n"));
    reboot->done = true;
  });
  reboots_.push_back(std::move(reboot));
}

void CtpSocketPool::JoinReboots() {
  std::vector<std::shared_ptr<Reboot>> running;
  {
    platform::os::MutexLock lock(reboots_mutex_);
    // Swapped out under the lock and joined outside it, so StartReboot is not blocked while
    // joining.
    running.swap(reboots_);
  }
  for (auto& r : running) {
    if (r->thread.joinable()) r->thread.join();
  }
}

CtpSocketPool& CtpSockets() {
  // Made on first use and destroyed at program exit.
  static CtpSocketPool pool;
  return pool;
}

CtpSocketPtr GetCtpSocket(const std::string& IP, int Port) { return CtpSockets().Get(IP, Port); }

void ReleaseCtpSocket(const CtpSocketPtr& Socket) { CtpSockets().Release(Socket); }

std::string CtpRequest(const std::string& IP, int Port, const std::string& Request) {
  CtpSocketPtr socket = GetCtpSocket(IP, Port);
  if (!socket) return {};
  return CtpExchange(socket.get(), Request);
}

std::string CtpExchange(TCTPSocket* Socket, const std::string& Request) {
  if (!Socket) return {};
  return Socket->Exchange(Request);
}

void TRebootThread::Start(const std::string& IP, int Port) { CtpSockets().StartReboot(IP, Port); }

// ----- request and reply texts -----

std::string CtpRequestText(std::string_view Verb, std::string_view Body) {
  // Example: verb "keepalive" with body "\r\n" gives "CMD keepalive
  // CTP/1.0\r\nContent-Length:2\r\n\r\n\r\n".
  std::string request = "CMD ";
  request += Verb;
  request += " CTP/1.0\r\nContent-Length:";
  request += std::to_string(Body.size());
  request += "\r\n\r\n";
  request += Body;
  return request;
}

// Example: {{"login","a:b"},{"list",""}} gives "-login a:b\r\n-list\r\n\r\n"; the blank line ends
// the body.
std::string CtpBody(const std::vector<std::pair<std::string, std::string>>& Options) {
  std::string body;
  for (const auto& [name, value] : Options) {
    body += "-" + name;
    if (!value.empty()) body += " " + value;
    body += "\r\n";
  }
  body += "\r\n";
  return body;
}

// The name must be followed by the end of the line or a blank, so "-key" does not match "-keyx";
// for example "-ssid  Home " yields "Home".
bool CtpLineOption(std::string_view Line, std::string_view Name, std::string& Value) {
  std::string_view line = platform::os::TrimBlanks(Line);
  if (line.substr(0, Name.size()) != Name) return false;
  if (line.size() == Name.size()) {
    Value.clear();
    return true;
  }
  const char next = line[Name.size()];
  if (next != ' ' && next != '\t') return false;
  Value = Trim(line.substr(Name.size() + 1));
  return true;
}

// Without a header block the result is empty. Lines split at LF with one trailing CR removed, and
// a final line break adds no empty line: "a\r\n" gives {"a"}.
std::vector<std::string> CtpReplyLines(std::string_view Reply) {
  std::vector<std::string> lines;
  const size_t header_end = Reply.find("\r\n\r\n");
  if (header_end == Reply.npos) return lines;
  std::string_view rest = Reply.substr(header_end + 4);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t eol = rest.find('\n', pos);
    if (eol == rest.npos) eol = rest.size();
    std::string_view line = rest.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = eol + 1;
  }
  return lines;
}

// ----- the commands -----

bool CtpKeepAlive(TCTPSocket* Socket) {
  if (!Socket) return false;
  // Any "200" anywhere in the reply counts as alive.
  return Contains(CtpExchange(Socket, CtpRequestText("keepalive", "\r\n")), "200");
}

bool CtpLogin(TCTPSocket* Socket, const std::string& User, const std::string& Password) {
  if (!Socket) return false;
  const std::string user = Trim(User);
  const std::string password = Trim(Password);
  // A line break would end the option line and let the text add options of its own.
  if (HasLineBreak(user) || HasLineBreak(password)) return false;
  // The password follows the first colon, so a user name that contains a colon shifts the split.
  const std::string body = "-login " + user + ":" + password + "\r\n\r\n";
  return Contains(CtpExchange(Socket, CtpRequestText("cfgusr", body)), "200 OK");
}

int CtpGetOrayState(TCTPSocket* Socket) {
  // Returned when the socket is null, the reply lacks "200 OK", or the status is missing or not a
  // number; if several -status lines come, the last one wins.
  constexpr int kUnknown = 5;
  if (!Socket) return kUnknown;
  const std::string reply = CtpExchange(Socket, CtpRequestText("getoraystate", "-list\r\n\r\n"));
  if (!Contains(reply, "200 OK")) return kUnknown;
  int state = kUnknown;
  for (const std::string& line : CtpReplyLines(reply)) {
    std::string value;
    if (CtpLineOption(line, "-status", value)) state = Convert::StrToIntDef(value, kUnknown);
  }
  return state;
}

std::unique_ptr<TDEVWiFi> CtpGetWiFi(TCTPSocket* Socket) {
  if (!Socket) return nullptr;
  const std::string reply = CtpExchange(Socket, CtpRequestText("cfgwnic", "-list\r\n\r\n"));
  if (!Contains(reply, "200 OK")) return nullptr;
  auto wifi = std::make_unique<TDEVWiFi>();
  for (const std::string& line : CtpReplyLines(reply)) {
    std::string value;
    // Lines that match none of the names are ignored, and fields not in the reply keep TDEVWiFi's
    // defaults.
    if (CtpLineOption(line, "-enable", value)) {
      wifi->enable = Convert::StrToIntDef(value, 0);
    } else if (CtpLineOption(line, "-ssid", value)) {
      wifi->ssid = value;
    } else if (CtpLineOption(line, "-authmode", value)) {
      wifi->authmode = value;
    } else if (CtpLineOption(line, "-encryptype", value)) {
      wifi->encryptype = value;
    } else if (CtpLineOption(line, "-key", value)) {
      wifi->key = value;
    } else if (CtpLineOption(line, "-dhcpen", value)) {
      wifi->dhcpen = Convert::StrToIntDef(value, 0);
    }
  }
  return wifi;
}

bool CtpSetWiFi(TCTPSocket* Socket, const TDEVWiFi& WiFi) {
  if (!Socket) return false;
  // Each text is trimmed, and any line break rejects the whole request before anything is sent.
  const std::string texts[] = {Trim(WiFi.ssid), Trim(WiFi.authmode), Trim(WiFi.encryptype),
                               Trim(WiFi.key)};
  for (const std::string& text : texts) {
    if (HasLineBreak(text)) return false;
  }
  const std::string body = "-enable " + std::to_string(WiFi.enable) + "\r\n" +  //
                           "-ssid " + texts[0] + "\r\n" +                       //
                           "-authmode " + texts[1] + "\r\n" +                   //
                           "-encryptype " + texts[2] + "\r\n" +                 //
                           "-key " + texts[3] + "\r\n" +                        //
                           "\r\n";
  return Contains(CtpExchange(Socket, CtpRequestText("cfgwnic", body)), "200 OK");
}

std::string CtpWiFiCaption(const TWiFi2& Network) {
  // Example: ssid "Home" with quality "80" gives "Home(80%)".
  return Network.ssid + "(" + Network.quality + "%" + ")";
}

// Appends to List without clearing it. A line needs exactly 7 comma fields and a non-empty first
// one, so an SSID that contains a comma is skipped; the second field is not read. Example:
// "Home,x,1,2,3,4,80" gives values 1 to 4 and quality "80".
void ParseCtpWiFiList(std::string_view Reply, std::vector<TWiFi2>& List) {
  for (const std::string& line : CtpReplyLines(Reply)) {
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (;;) {
      const size_t comma = rest.find(',');
      fields.push_back(rest.substr(0, comma));
      if (comma == rest.npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 7 || fields[0].empty()) continue;
    TWiFi2 network;
    network.ssid = std::string(fields[0]);
    network.value1 = Convert::StrToIntDef(platform::os::TrimBlanks(fields[2]), 0);
    network.value2 = Convert::StrToIntDef(platform::os::TrimBlanks(fields[3]), 0);
    network.value3 = Convert::StrToIntDef(platform::os::TrimBlanks(fields[4]), 0);
    network.value4 = Convert::StrToIntDef(platform::os::TrimBlanks(fields[5]), 0);
    network.quality = Trim(fields[6]);
    List.push_back(std::move(network));
  }
}

bool CtpWiFiList(TCTPSocket* Socket, std::vector<TWiFi2>& List) {
  if (!Socket) return false;
  const std::string reply = CtpExchange(Socket, CtpRequestText("iwlist", "\r\n"));
  if (!Contains(reply, "200 OK")) return false;
  ParseCtpWiFiList(reply, List);
  // Because parsing appends, a List that was not empty on entry gives true even when the reply
  // added nothing.
  return !List.empty();
}
