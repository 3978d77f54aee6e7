#include "wizard/camera/socket_thread.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

#include "foundation/str_res.h"
#include "platform/crypto/md5.h"
#include "platform/os/ascii.h"
#include "platform/os/mutex.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/pk2_package.h"

namespace {

platform::os::Mutex g_timeouts_mutex;
CtpUpgradeTimeouts g_timeouts GUARDED_BY(g_timeouts_mutex);

// File data goes out in chunks of this many bytes, one message and one answer each. A multiple
// of the key's length, so the key position runs on across chunks.
constexpr size_t kChunk = 1400;
static_assert(kChunk % kPk2Key.size() == 0);
// The receive buffer's size, less its terminator.
constexpr size_t kReceive = 199;
// A status answer longer than this is not read further.
constexpr size_t kMaxStatusAnswer = 2048;

constexpr std::string_view kReply = "REPLY ";
constexpr std::string_view kContinue = "Continue";
// "REPLY Continue" and the two characters after it; the second is the one that decides.
constexpr size_t kContinueLength = 16;
constexpr size_t kContinueFlag = 15;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// True when `text` is the beginning of `whole` (and shorter).
bool IsPrefixOf(std::string_view text, std::string_view whole) {
  return text.size() < whole.size() && whole.substr(0, text.size()) == text;
}

}  // namespace

CtpUpgradeTimeouts GetCtpUpgradeTimeouts() {
  platform::os::MutexLock lock(g_timeouts_mutex);
  return g_timeouts;
}

void SetCtpUpgradeTimeouts(const CtpUpgradeTimeouts& timeouts) {
  platform::os::MutexLock lock(g_timeouts_mutex);
  g_timeouts = timeouts;
}

TSocketThread::TSocketThread(const std::string& IP, int Port) : ip_(IP), port_(Port) {
  if (CreateSocket() != 0) throw ESocketError(StrRes::GetString("IDS_CREATESOCKETERR"));
}

TSocketThread::~TSocketThread() { Close(); }

int TSocketThread::CreateSocket() {
  pending_.clear();
  rest_of_line_ = false;
  if (!socket_.Open()) return 11;
  socket_.SetNoDelay(true);
  return 0;
}

int TSocketThread::Connect() {
  in_addr address{};
  if (inet_pton(AF_INET, ip_.c_str(), &address) != 1 || port_ < 1 || port_ > 65535) return 4;
  const bool connected =
      socket_.Connect(ip_, static_cast<uint16_t>(port_), GetCtpUpgradeTimeouts().connect_ms);
  if (!connected) return 5;
  socket_.SetNoDelay(true);
  return 0;
}

int TSocketThread::Close() {
  socket_.Close();
  pending_.clear();
  rest_of_line_ = false;
  return 0;
}

int TSocketThread::Receive(int wait_ms) {
  char buffer[kReceive];
  const int got = socket_.Receive(buffer, sizeof buffer, std::max(wait_ms, 0));
  if (got > 0) {
    pending_.append(buffer, static_cast<size_t>(got));
    return 0;
  }
  switch (got) {
    case platform::net::TcpSocket::kClosed:
      return -4;
    case platform::net::TcpSocket::kTimeout:
      return -2;
    default:
      return -1;
  }
}

void TSocketThread::DropRestOfLine() {
  // The rest of an answer's line ends at its line end, or where the next answer begins when a
  // camera writes none.
  while (rest_of_line_ && !pending_.empty()) {
    if (pending_[0] == '\n') {
      pending_.erase(0, 1);
      rest_of_line_ = false;
    } else if (pending_[0] == 'R') {
      const std::string_view head = std::string_view(pending_).substr(0, kReply.size());
      if (head == kReply) {
        rest_of_line_ = false;
      } else if (!IsPrefixOf(head, kReply)) {
        pending_.erase(0, 1);
      } else {
        return;  // could still become "REPLY "
      }
    } else {
      pending_.erase(0, 1);
    }
  }
}

int TSocketThread::ReadReply() {
  const CtpUpgradeTimeouts t = GetCtpUpgradeTimeouts();
  const int64_t deadline = NowMs() + t.reply_total_ms;
  for (;;) {
    DropRestOfLine();
    if (!rest_of_line_) {
      const std::string_view text = pending_;
      if (!text.empty() && text.substr(0, kReply.size()) != kReply && !IsPrefixOf(text, kReply)) {
        return -3;
      }
      if (text.size() >= kReply.size()) {
        const std::string_view answer = text.substr(kReply.size());
        if (answer.starts_with("OK")) {
          pending_.erase(0, kReply.size() + 2);
          rest_of_line_ = true;
          return 0;
        }
        if (answer.starts_with(kContinue) && text.size() >= kContinueLength) {
          const char flag = text[kContinueFlag];
          pending_.erase(0, kContinueLength);
          rest_of_line_ = true;
          // "Continue" announces a further answer to the same message; with "0" it announces
          // none, and the message stands accepted.
          if (flag == '0') return 0;
          continue;
        }
        const bool undecided = IsPrefixOf(answer, "OK") || IsPrefixOf(answer, kContinue) ||
                               answer.starts_with(kContinue);
        if (!undecided) {
          rest_of_line_ = true;
          pending_.erase(0, kReply.size());
          return 1;
        }
      }
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) return -2;
    const int result = Receive(static_cast<int>(std::min<int64_t>(left, t.reply_ms)));
    if (result != 0) return result;
  }
}

int TSocketThread::ReadLine(std::string& Answer) {
  const CtpUpgradeTimeouts t = GetCtpUpgradeTimeouts();
  Answer.clear();
  if (pending_.empty()) {
    const int result = Receive(t.reply_ms);
    if (result != 0) return result;
  }
  // Up to the line end, then whatever follows without a pause: the rest of the answer.
  while (pending_.size() < kMaxStatusAnswer) {
    const bool line_end = pending_.find('\n') != std::string::npos;
    if (Receive(line_end ? t.line_pause_ms : t.reply_ms) != 0) break;
  }
  Answer.swap(pending_);
  pending_.clear();
  return 0;
}

int TSocketThread::SendAndRead(const std::string& Message) {
  if (!socket_.SendAll(Message.data(), Message.size(), GetCtpUpgradeTimeouts().send_ms)) {
    return -5;
  }
  return ReadReply();
}

int TSocketThread::SendCommand(const std::string& Request, const std::string& Success) {
  if (!socket_.SendAll(Request.data(), Request.size(), GetCtpUpgradeTimeouts().send_ms)) {
    return 251;
  }
  std::string answer;
  if (ReadLine(answer) != 0) return 1;
  return answer.find(Success) != std::string::npos ? 0 : 1;
}

int TSocketThread::Login(const std::string& User, const std::string& Password) {
  const std::string user(platform::os::TrimBlanks(User));
  const std::string password(platform::os::TrimBlanks(Password));
  // A line break would end the option line and let the text add options of its own.
  if (HasLineBreak(user) || HasLineBreak(password)) return 1;
  return SendCommand(CtpRequestText("cfgusr", "-login " + user + ":" + password + "\r\n\r\n"),
                     "200 OK");
}

int TSocketThread::ExitMode() { return SendCommand("CMD exit CTP/1.0\r\n", "200"); }

int TSocketThread::SendEcho() { return SendAndRead("CMD 10\r\necho hello"); }

int TSocketThread::SendEntry(const Pk2Package& Package, size_t Index) {
  if (Index >= Package.entries().size()) return -1;
  const Pk2Entry& entry = Package.entries()[Index];
  switch (entry.tag) {
    case Pk2Tag::kFile: {
      const std::string rest = entry.name + " " + std::to_string(entry.data_size);
      if (SendAndRead("FILE " + std::to_string(rest.size()) + "\r\n" + rest) != 0) return 1;
      platform::crypto::Md5Context md5;
      for (size_t sent = 0; sent < entry.data_size;) {
        const size_t chunk = std::min(kChunk, entry.data_size - sent);
        const std::string data = Package.Unscrambled(entry, sent, chunk);
        md5.Update(data.data(), data.size());
        const int result = SendAndRead("DATA " + std::to_string(chunk) + "\r\n" + data);
        if (result != 0) return result;
        sent += chunk;
      }
      const auto digest = md5.Final();
      return SendAndRead("MD5 16\r\n" +
                         std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
    }
    case Pk2Tag::kCommand:
      return SendAndRead("CMD " + std::to_string(entry.data_size) + "\r\n" +
                         Package.Unscrambled(entry, 0, entry.data_size));
    case Pk2Tag::kOther:
      return 0;
  }
  return 0;
}

bool TSocketThread::CheckPackage(const std::string& FileName) {
  return Pk2Package::Load(FileName).has_value();
}

bool UpgradeOverCtp(const std::string& FileName, const std::string& IP, int Port,
                    const std::string& User, const std::string& Password, std::string& FailText,
                    platform::os::Clock& Clock) {
  constexpr int64_t kSettleMs = 5000;    // after each connection is closed
  constexpr int64_t kRestartMs = 40000;  // for the camera to restart
  constexpr int64_t kRetryMs = 10000;    // between attempts to reach it again
  constexpr int kAttempts = 11;

  std::optional<Pk2Package> package;
  {
    // The first connection: log in and have the camera leave its mode.
    TSocketThread first(IP, Port);
    // Checked whole before the camera is contacted, and sent from these very bytes below.
    package = Pk2Package::Load(FileName);
    const char* failure = nullptr;
    if (!package) {
      failure = "IDS_ERRFILE";
    } else if (first.Connect() != 0) {
      failure = "IDS_CANTCONNECT";
    } else if (first.Login(User, Password) != 0) {
      failure = "IDS_ERRACCESS";
    } else if (first.ExitMode() != 0) {
      failure = "IDS_EXITCURMODE";
    } else if (first.Close() != 0) {
      failure = "IDS_CLOSEIPCAMERA";
    }
    if (failure) {
      FailText = StrRes::GetString(failure);
      return false;
    }
  }

  // The second connection: the package, entry by entry.
  bool sent = false;
  Clock.SleepMs(kSettleMs);
  {
    TSocketThread upload(IP, Port);
    if (upload.Connect() == 0 && upload.SendEcho() == 0) {
      size_t index = 0;
      while (index < package->entries().size() && upload.SendEntry(*package, index) == 0) ++index;
      sent = index == package->entries().size();
    }
    upload.Close();
    Clock.SleepMs(kSettleMs);
  }
  if (!sent) return false;

  // The camera restarts; every attempt to reach it counts, each on a fresh socket.
  Clock.SleepMs(kRestartMs);
  bool reached = false;
  for (int attempt = 0; attempt < kAttempts && !reached; ++attempt) {
    if (attempt > 0) Clock.SleepMs(kRetryMs);
    TSocketThread probe(IP, Port);
    reached = probe.Connect() == 0;
    probe.Close();
  }
  Clock.SleepMs(kSettleMs);
  if (!reached) {
    // The package went out whole: what failed is the camera's return, which the user is told.
    std::string text = StrRes::GetString("IDS_UPGRADE_NOTBACK");
    const int64_t waited_s = (kRestartMs + (kAttempts - 1) * kRetryMs) / 1000;
    if (const size_t at = text.find("%d"); at != std::string::npos) {
      text.replace(at, 2, std::to_string(waited_s));
    }
    FailText = text;
  }
  return reached;
}
