#include "wizard/camera/dh_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/net/delivery_queue.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_socket.h"
#include "platform/os/mutex.h"
#include "platform/os/thread_check.h"

namespace {

// Field offsets shared by the reply and the set request.
constexpr size_t kIp = 4, kMask = 20, kGateway = 36, kDns1 = 52, kDns2 = 68, kMac = 84,
                 kHttpPort = 90, kDeviceId = 92, kName = 124, kVersion = 204, kUser = 236,
                 kPassword = 268, kMode = 301, kDdnsServer = 324, kDdnsText2 = 388, kDdnsId = 452,
                 kDdnsPwd = 484, kAckResult = 324;

bool HasHeader(const uint8_t* data, size_t size, uint8_t b2, uint8_t b3) {
  return data != nullptr && size >= 4 && data[0] == 'D' && data[1] == 'H' && data[2] == b2 &&
         data[3] == b3;
}

// The datagram as it would stand in a cleared receive buffer of `capacity` bytes.
std::vector<uint8_t> Cleared(const uint8_t* data, size_t size, size_t capacity) {
  std::vector<uint8_t> buffer(capacity, 0);
  if (data != nullptr) std::memcpy(buffer.data(), data, std::min(size, capacity));
  return buffer;
}

std::string Text(const std::vector<uint8_t>& b, size_t offset, size_t width) {
  const auto* begin = reinterpret_cast<const char*>(b.data() + offset);
  return std::string(begin, strnlen(begin, width));
}

// Writes `text` into its field, cut to `max_chars`.
void Put(std::vector<uint8_t>& b, size_t offset, std::string_view text, size_t max_chars) {
  std::memcpy(b.data() + offset, text.data(), std::min(text.size(), max_chars));
}

void PutU16(std::vector<uint8_t>& b, size_t offset, uint16_t v) {
  b[offset] = static_cast<uint8_t>(v & 0xFF);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t offset) {
  return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

uint32_t U32(const std::vector<uint8_t>& b, size_t offset) {
  return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
         (static_cast<uint32_t>(b[offset + 2]) << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}

// The fields the reply and the set request share, each text cut to `cut` characters less than
// its width.
void PutCommon(std::vector<uint8_t>& b, const TDevInfo& d, std::string_view user,
               std::string_view password, size_t cut) {
  Put(b, kIp, d.IP, 16 - cut);
  Put(b, kMask, d.NetMask, 16 - cut);
  Put(b, kGateway, d.Gateway, 16 - cut);
  Put(b, kDns1, d.Dns1, 16 - cut);
  Put(b, kDns2, d.Dns2, 16 - cut);
  // Bytes that fail to convert stay zero.
  MacTextToBytes(d.MacNorm, b.data() + kMac, 5);
  PutU16(b, kHttpPort, d.HttpPort);
  Put(b, kName, d.DevName, 80 - cut);
  Put(b, kVersion, d.Version, 16 - cut);
  Put(b, kUser, user, 32 - cut);
  Put(b, kPassword, password, 32 - cut);
}

}  // namespace

std::vector<uint8_t> DhProbe() { return {'D', 'H', 0x01, 0x01}; }

bool IsDhProbe(const uint8_t* data, size_t size) { return HasHeader(data, size, 0x01, 0x01); }

std::vector<uint8_t> DhSearchReply(const TDevInfo& device) {
  std::vector<uint8_t> b(kDhSearchReplySize, 0);
  b[0] = 'D';
  b[1] = 'H';
  b[2] = 0x01;
  b[3] = 0x08;
  PutCommon(b, device, device.User, device.Password, 0);
  Put(b, kDeviceId, device.SerialNo, 32);
  b[kMode] = device.IPMode == 1 ? 1 : 0;
  Put(b, kDdnsServer, device.DdnsServer, 64);
  Put(b, kDdnsText2, device.DdnsText2, 64);
  Put(b, kDdnsId, device.DdnsId, 32);
  Put(b, kDdnsPwd, device.DdnsPwd, 32);
  return b;
}

bool ParseDhSearchReply(const uint8_t* data, size_t size, TDevInfo& record) {
  if (!HasHeader(data, size, 0x01, 0x08)) return false;
  const std::vector<uint8_t> b = Cleared(data, size, kDhReceiveBufferSize);
  TDevInfo r;
  r.SubType = 0;
  r.Kind = DevKind::kDh;
  r.Mac = MacBytesToText(b.data() + kMac);
  r.MacNorm = NormalizeMac(r.Mac);
  r.DevName = Text(b, kName, 80);
  r.Version = Text(b, kVersion, 16);
  r.IP = Text(b, kIp, 16);
  r.NetMask = Text(b, kMask, 16);
  r.Gateway = Text(b, kGateway, 16);
  r.DnsGiven = 0;
  r.Dns1 = Text(b, kDns1, 16);
  r.Dns2 = Text(b, kDns2, 16);
  r.HttpPort = U16(b, kHttpPort);
  r.SerialNo = Text(b, kDeviceId, 32);
  r.IPMode = b[kMode] == 1 ? 1 : 2;
  r.User = Text(b, kUser, 32);
  r.Password = Text(b, kPassword, 32);
  r.DhFlag = 1;
  r.DdnsId = Text(b, kDdnsId, 32);
  r.DdnsPwd = Text(b, kDdnsPwd, 32);
  r.DdnsServer = Text(b, kDdnsServer, 64);
  r.DdnsText2 = Text(b, kDdnsText2, 64);
  r.DdnsPort = 808;
  r.OuterPort = 0;
  record = std::move(r);
  return true;
}

std::vector<uint8_t> DhSetRequest(const TDevInfo& settings, std::string_view user,
                                  std::string_view password) {
  std::vector<uint8_t> b(kDhSetRequestSize, 0);
  b[0] = 'D';
  b[1] = 'H';
  b[2] = 0x02;
  b[3] = 0x01;
  PutCommon(b, settings, user, password, 1);
  b[kMode] = settings.IPMode == 2 ? 0 : 1;
  return b;
}

bool IsDhSetRequest(const uint8_t* data, size_t size) { return HasHeader(data, size, 0x02, 0x01); }

std::vector<uint8_t> DhSetAck(uint32_t result) {
  std::vector<uint8_t> b(kDhSetAckSize, 0);
  b[0] = 'D';
  b[1] = 'H';
  b[2] = 0x02;
  b[3] = 0x08;
  for (int i = 0; i < 4; ++i) b[kAckResult + i] = static_cast<uint8_t>(result >> (8 * i));
  return b;
}

bool IsDhSetAck(const uint8_t* data, size_t size) { return HasHeader(data, size, 0x02, 0x08); }

bool DhSetAckAccepted(const uint8_t* data, size_t size) {
  if (!IsDhSetAck(data, size)) return false;
  return U32(Cleared(data, size, kDhSetAckSize), kAckResult) == kDhSetAccepted;
}

// ---------------------------------------------------------------------------------------------
// Search

// What a receiver shares with the searcher.
struct DhSearcherShared {
  platform::os::Mutex mutex;
  bool stop GUARDED_BY(mutex) = false;
  // The receiver's socket while it is open, so a stop can wake its wait.
  int fd GUARDED_BY(mutex) = -1;
  // Records on their way to the callback on the main thread; jobs still queued there after the
  // stop keep it alive, never the searcher. Null without a callback.
  std::shared_ptr<platform::net::DeliveryQueue<TDevInfo>> deliveries;
};

struct DhSearcher::Receiver {
  std::shared_ptr<DhSearcherShared> shared = std::make_shared<DhSearcherShared>();
  std::atomic<bool> finished{false};
  std::thread thread;
};

namespace {

// Datagrams taken from the socket by one system call.
constexpr size_t kDhReceiveBatch = 64;

// Drains the socket as replies come, without waiting for the main thread, until the empty waits
// are used up or the searcher stops.
void RunReceiver(platform::net::UdpSocket socket, DhOptions options,
                 std::shared_ptr<DhSearcherShared> shared) {
  auto stopping = [&] {
    platform::os::MutexLock lock(shared->mutex);
    return shared->stop;
  };
  // The count of empty waits is never reset: the receiver lives a bounded time however many
  // replies arrive.
  int empty_waits = 0;
  platform::net::ReceiveScratch scratch(kDhReceiveBatch, kDhReceiveBufferSize);
  std::vector<platform::net::Datagram> got;
  while (empty_waits < options.empty_waits && !stopping()) {
    const int ready = socket.WaitReadable(options.wait_ms);
    if (ready < 0) break;
    if (ready == 0) {
      ++empty_waits;
      continue;
    }
    got.clear();
    if (socket.ReceiveBatch(scratch, got) < 0) break;
    std::vector<TDevInfo> records;
    for (const platform::net::Datagram& d : got) {
      // An empty datagram is ignored, not an empty wait.
      TDevInfo record;
      if (ParseDhSearchReply(d.bytes.data(), d.bytes.size(), record)) {
        records.push_back(std::move(record));
      }
    }
    if (records.empty() || !shared->deliveries) continue;
    // Stopped, or the main thread is shutting down: nothing more will be delivered.
    if (!shared->deliveries->Push(records)) break;
  }
  {
    // Closed under the lock, so a stop never shuts down a descriptor number already reused.
    platform::os::MutexLock lock(shared->mutex);
    shared->fd = -1;
    socket.Close();
  }
}

}  // namespace

DhSearcher::DhSearcher(platform::net::MainThreadHook& hook, DhOptions options)
    : hook_(hook), options_(options) {}

DhSearcher::~DhSearcher() { Stop(); }

bool DhSearcher::Search(uint16_t port, Callback callback) {
  CHECK_ON_MAIN_THREAD();
  Reap();
  platform::net::UdpSocket socket;
  if (!socket.Bind(options_.search_local_port)) return false;
  socket.SetBroadcast(true);
  // Every camera answers at once; a large buffer absorbs the burst while the receiver is not
  // scheduled.
  socket.SetReceiveBuffer(platform::net::kBurstReceiveBuffer);
  const std::vector<uint8_t> probe = DhProbe();
  // The outcome of the send does not matter: the receiver simply hears nothing.
  socket.SendTo(platform::net::BroadcastAddress(), platform::net::DestinationPort(port),
                probe.data(), probe.size());
  auto receiver = std::make_unique<Receiver>();
  Receiver* r = receiver.get();
  // Stop runs on the main thread too, so it cannot begin while the callback runs.
  if (callback) {
    r->shared->deliveries =
        std::make_shared<platform::net::DeliveryQueue<TDevInfo>>(hook_, std::move(callback));
  }
  {
    // Nobody else sees the record yet; the lock only states the rule.
    platform::os::MutexLock lock(r->shared->mutex);
    r->shared->fd = socket.fd();
  }
  r->thread = std::thread([r, socket = std::move(socket), options = options_]() mutable {
    RunReceiver(std::move(socket), options, r->shared);
    r->finished = true;
  });
  receivers_.push_back(std::move(receiver));
  return true;
}

void DhSearcher::Stop() {
  CHECK_ON_MAIN_THREAD();
  for (auto& r : receivers_) {
    {
      platform::os::MutexLock lock(r->shared->mutex);
      r->shared->stop = true;
      // Ends the receiver's current wait at once (the receive then reads nothing).
      if (r->shared->fd >= 0) ::shutdown(r->shared->fd, SHUT_RDWR);
    }
    if (r->shared->deliveries) r->shared->deliveries->Stop();
  }
  for (auto& r : receivers_) {
    if (r->thread.joinable()) r->thread.join();
  }
  receivers_.clear();
}

int DhSearcher::Running() const {
  int n = 0;
  for (const auto& r : receivers_) n += r->finished ? 0 : 1;
  return n;
}

void DhSearcher::Reap() {
  for (auto it = receivers_.begin(); it != receivers_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = receivers_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Set

bool DhSetNetwork(const DhOptions& options, const TDevInfo& settings, std::string_view user,
                  std::string_view password, bool* refused) {
  if (refused) *refused = false;
  const std::vector<uint8_t> request = DhSetRequest(settings, user, password);
  platform::net::UdpSocket socket;
  // Port 8600 may be taken (another search tool); the system's choice will do then.
  if (!socket.Bind(options.set_local_port) && !socket.Open()) return false;
  socket.SetBroadcast(true);
  if (!socket.SendTo(platform::net::BroadcastAddress(), platform::net::DestinationPort(kDhPort),
                     request.data(), request.size())) {
    return false;
  }
  std::vector<uint8_t> buffer(kDhSetAckSize);
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::string sender;  // stays empty on a time-out; set by an empty datagram too
    const int got = socket.ReceiveFrom(buffer.data(), buffer.size(), options.wait_ms, &sender);
    if (got < 0 || (got == 0 && sender.empty())) return false;
    // Anything but an acknowledgement (our own broadcast coming back, a search probe) is
    // skipped; the first acknowledgement from any sender decides.
    if (IsDhSetAck(buffer.data(), static_cast<size_t>(got))) {
      const bool accepted = DhSetAckAccepted(buffer.data(), static_cast<size_t>(got));
      if (refused) *refused = !accepted;
      return accepted;
    }
  }
}
