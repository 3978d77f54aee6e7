#include "player/net/broadcast_searcher.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/net/net_settings.h"
#include "platform/os/mutex.h"
#include "player/net/reaper.h"

namespace {

constexpr uint8_t kProbe[4] = {'D', 'H', 0x01, 0x01};
constexpr size_t kReplyOffset = 4;
constexpr size_t kAckValueOffset = 324;
constexpr uint32_t kAckSuccess = 0x8000;

bool IsDotted(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// "a.b.c.d" or "a.b.c.d:port"; false for anything else.
bool ParseDestination(std::string_view text, std::string& ip, uint16_t& port, bool& has_port) {
  has_port = false;
  const size_t colon = text.find(':');
  std::string address(text.substr(0, colon));
  if (!IsDotted(address)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    has_port = true;
  }
  ip = std::move(address);
  return true;
}

}  // namespace

BroadcastSearcher::BroadcastSearcher() {
  destination_ip_ = platform::net::BroadcastAddress();
  destination_port_ = platform::net::DestinationPort(kDhPort);
  if (const char* value = std::getenv("ZELVIO_BROADCAST")) {
    std::string ip;
    uint16_t port = 0;
    bool has_port = false;
    if (ParseDestination(value, ip, port, has_port)) {
      destination_ip_ = ip;
      if (has_port) destination_port_ = port;
    } else if (value[0] != '\0') {
      platform::net::ReportIgnoredAddress(
          "ZELVIO_BROADCAST", value, "a.b.c.d or a.b.c.d:port",
          destination_ip_ + ":" + std::to_string(destination_port_));
    }
  }
}

BroadcastSearcher::~BroadcastSearcher() {
  Close();
  // Only a searcher released on its own receive thread still has one here.
  if (thread_.joinable()) thread_.detach();
}

bool BroadcastSearcher::Open() {
  platform::os::MutexLock lock(socket_mutex_);
  if (socket_.IsOpen()) return true;
  // A port the system picks: a fixed or drawn one may be held by another program.
  if (!socket_.Bind(0) || !socket_.SetBroadcast(true)) {
    socket_.Close();
    return false;
  }
  if (thread_.joinable()) thread_.join();  // a thread asked to stop earlier
  stop_.Reset();
  thread_ = std::thread(&BroadcastSearcher::ReceiveLoop, this);
  return true;
}

bool BroadcastSearcher::IsListening() const {
  platform::os::MutexLock lock(socket_mutex_);
  return socket_.IsOpen();
}

uint16_t BroadcastSearcher::LocalPort() const {
  platform::os::MutexLock lock(socket_mutex_);
  return socket_.IsOpen() ? socket_.LocalPort() : 0;
}

void BroadcastSearcher::Search(SearchCallback callback, void* user) {
  {
    std::lock_guard<std::recursive_mutex> lock(callback_mutex_);
    callback_ = callback;
    user_ = user;
  }
  platform::os::MutexLock lock(socket_mutex_);
  if (socket_.IsOpen()) {
    // The send result is not looked at: answers tell.
    socket_.SendTo(destination_ip_, destination_port_, kProbe, sizeof kProbe);
  }
}

void BroadcastSearcher::ForgetCallback() {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex_);
  callback_ = nullptr;
  user_ = nullptr;
}

void BroadcastSearcher::RequestStop() { stop_.Signal(); }

void BroadcastSearcher::Close() {
  stop_.Signal();
  if (!OnReceiveThread()) {
    std::thread thread;
    {
      platform::os::MutexLock lock(socket_mutex_);
      thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
  }
  platform::os::MutexLock lock(socket_mutex_);
  // The receive thread polls the descriptor until it ends; on it, closing waits for the owner.
  if (!thread_.joinable()) socket_.Close();
}

void BroadcastSearcher::ReceiveLoop() {
  receiver_id_ = std::this_thread::get_id();
  int fd;
  {
    platform::os::MutexLock lock(socket_mutex_);
    fd = socket_.fd();
  }
  // Room for the largest datagram and a zero behind it, aligned for the reply's fields.
  alignas(8) uint8_t buffer[kReceiveBufferSize + 1];
  while (!stop_.IsSignalled()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      stop_.WaitFor(50);  // not expected; never spin
      continue;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    std::memset(buffer, 0, sizeof buffer);
    int length;
    {
      // The descriptor stays open while this thread runs; the lock only orders with sends.
      platform::os::MutexLock lock(socket_mutex_);
      length = socket_.ReceiveFrom(buffer, kReceiveBufferSize, 0);
    }
    if (length < 0) {
      stop_.WaitFor(50);
      continue;
    }
    if (length > 0) Deliver(buffer, length);
  }
  receiver_id_ = std::thread::id();
}

void BroadcastSearcher::Deliver(const uint8_t* datagram, int length) {
  if (length < 4 || datagram[0] != 'D' || datagram[1] != 'H') return;
  if (datagram[2] == 0x01 && datagram[3] == 0x08) {
    std::lock_guard<std::recursive_mutex> lock(callback_mutex_);
    if (callback_ != nullptr) {
      // The buffer is zeroed behind the datagram and aligned for the record.
      auto* reply = reinterpret_cast<SearchReply*>(const_cast<uint8_t*>(datagram) + kReplyOffset);
      callback_(reply, user_);
    }
    return;
  }
  if (datagram[2] == 0x02 && datagram[3] == 0x08) {
    uint32_t value;
    std::memcpy(&value, datagram + kAckValueOffset, sizeof value);
    if (value == kAckSuccess) acknowledged_.Set();
  }
}

namespace broadcast_search {
namespace {

platform::os::Mutex g_mutex;
std::shared_ptr<BroadcastSearcher> g_searcher GUARDED_BY(g_mutex);
int g_references GUARDED_BY(g_mutex) = 0;

}  // namespace

int Initialization() {
  std::shared_ptr<BroadcastSearcher> searcher;
  {
    platform::os::MutexLock lock(g_mutex);
    if (!g_searcher) g_searcher = std::make_shared<BroadcastSearcher>();
    ++g_references;
    searcher = g_searcher;
  }
  return searcher->Open() ? 1 : 0;
}

int Search(SearchCallback callback, void* user) {
  std::shared_ptr<BroadcastSearcher> searcher = Current();
  if (!searcher) return 0;
  searcher->Search(callback, user);
  return 1;
}

int UnInitialization() {
  std::shared_ptr<BroadcastSearcher> searcher;
  bool last = false;
  {
    platform::os::MutexLock lock(g_mutex);
    if (!g_searcher) return 1;
    searcher = g_searcher;
    if (--g_references == 0) {
      g_searcher.reset();
      last = true;
    }
  }
  // Every search stores its own pair; a caller that let go must not be called again.
  searcher->ForgetCallback();
  if (!last) return 1;
  if (searcher->OnReceiveThread()) {
    // From inside a callback: the thread ends when the callback returns; the reaper joins it.
    searcher->RequestStop();
    reaper::Post([searcher] { searcher->Close(); });
  } else {
    searcher->Close();
  }
  return 1;
}

std::shared_ptr<BroadcastSearcher> Current() {
  platform::os::MutexLock lock(g_mutex);
  return g_searcher;
}

}  // namespace broadcast_search
