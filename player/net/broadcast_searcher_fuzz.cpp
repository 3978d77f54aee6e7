// broadcast_searcher_fuzz.cpp
//
// What reaches the player's camera search from outside: ZELVIO_BROADCAST, read when a searcher
// is made, and the datagrams that answer a search. Input: byte 0 modulo 64 is the length of a
// ZELVIO_BROADCAST value that follows (up to a zero byte); the rest is one datagram, which a
// camera on loopback sends to a listening searcher, followed by a marked reply of its own.
// Checks: the searcher takes the value's address and port exactly when the value is "a.b.c.d"
// or "a.b.c.d:port" (port 1 to 65535), else the defaults; a search reply reaches the callback
// as the datagram's bytes from offset 4 on, zeros behind them, and before the marked one; any
// other datagram reaches it not; a set acknowledgement is signalled exactly when it carries the
// success value (read from the receive buffer, which is zero behind a short datagram).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net_settings.h"
#include "player/net/broadcast_searcher.h"

namespace {

constexpr size_t kReplyOffset = 4;
constexpr uint8_t kMark[8] = {'f', 'u', 'z', 'z', 'm', 'a', 'r', 'k'};

void Fail(const char* why) {
  std::fprintf(stderr, "broadcast_searcher_fuzz: %s\n", why);
  std::abort();
}

// The replies the callback saw, as their 512 bytes.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> replies;

  static void OnReply(SearchReply* reply, void* user) {
    auto* seen = static_cast<Seen*>(user);
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->replies.emplace_back(bytes, bytes + sizeof(SearchReply));
    seen->changed.notify_all();
  }
};

// The reference reading of a destination value.
bool Destination(const std::string& text, std::string& ip, uint16_t& port, bool& has_port) {
  const size_t colon = text.find(':');
  const std::string address = text.substr(0, colon);
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  has_port = colon != std::string::npos;
  if (has_port) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
  }
  ip = address;
  return true;
}

void CheckDestination(const std::string& value) {
  std::string ip = platform::net::BroadcastAddress();
  uint16_t port = platform::net::DestinationPort(BroadcastSearcher::kDhPort);
  std::string parsed_ip;
  uint16_t parsed_port = 0;
  bool has_port = false;
  if (Destination(value, parsed_ip, parsed_port, has_port)) {
    ip = parsed_ip;
    if (has_port) port = parsed_port;
  }
  ::setenv("ZELVIO_BROADCAST", value.c_str(), 1);
  const BroadcastSearcher searcher;
  ::unsetenv("ZELVIO_BROADCAST");
  if (searcher.DestinationAddress() != ip || searcher.DestinationPort() != port) {
    Fail("the destination differs from the value's");
  }
}

// The camera's side: a loopback socket the searcher's probe comes to, and that answers it.
struct Camera {
  int fd = -1;
  sockaddr_in searcher{};  // where the probe came from

  Camera() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Fail("no loopback socket");
    }
  }
  uint16_t Port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  void ReceiveProbe() {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) Fail("no probe came");
    uint8_t probe[64];
    socklen_t size = sizeof searcher;
    const ssize_t n =
        ::recvfrom(fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&searcher), &size);
    if (n != 4 || std::memcmp(probe, "DH\x01\x01", 4) != 0) Fail("not a probe");
    searcher.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  void Send(const uint8_t* data, size_t size) {
    platform::net::CheckDestination(ntohl(searcher.sin_addr.s_addr), ntohs(searcher.sin_port));
    ssize_t n;
    do {
      n = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&searcher),
                   sizeof searcher);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(size)) Fail("send failed");
  }
};

std::vector<uint8_t> Marked(uint64_t sequence) {
  std::vector<uint8_t> datagram(kReplyOffset + sizeof(SearchReply), 0);
  std::memcpy(datagram.data(), "DH\x01\x08", 4);
  std::memcpy(datagram.data() + kReplyOffset, kMark, sizeof kMark);
  std::memcpy(datagram.data() + kReplyOffset + sizeof kMark, &sequence, sizeof sequence);
  return datagram;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Camera* camera = [] {
    platform::net::EnableLoopbackGuard();
    return new Camera();
  }();
  static Seen* seen = new Seen();
  static std::shared_ptr<BroadcastSearcher> searcher = [] {
    const std::string destination = "127.0.0.1:" + std::to_string(camera->Port());
    ::setenv("ZELVIO_BROADCAST", destination.c_str(), 1);
    auto s = std::make_shared<BroadcastSearcher>();
    ::unsetenv("ZELVIO_BROADCAST");
    if (!s->Open()) Fail("the searcher did not open");
    s->Search(&Seen::OnReply, seen);
    camera->ReceiveProbe();
    return s;
  }();
  static uint64_t sequence = 0;
  if (size < 1) return 0;

  const size_t value_size = std::min<size_t>(data[0] % 64, size - 1);
  const std::string value(reinterpret_cast<const char*>(data + 1),
                          strnlen(reinterpret_cast<const char*>(data + 1), value_size));
  CheckDestination(value);

  // The datagram as the searcher takes it: at most its buffer.
  const uint8_t* datagram = data + 1 + value_size;
  const size_t length = std::min<size_t>(size - 1 - value_size, 65000);
  const size_t taken = std::min(length, BroadcastSearcher::kReceiveBufferSize);

  (void)searcher->Acknowledged().WaitFor(0);  // forget an earlier acknowledgement
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->replies.clear();
  }
  ++sequence;
  const std::vector<uint8_t> mark = Marked(sequence);
  camera->Send(datagram, length);
  camera->Send(mark.data(), mark.size());
  std::vector<uint8_t> last(mark.begin() + kReplyOffset, mark.end());
  std::unique_lock<std::mutex> lock(seen->mutex);
  if (!seen->changed.wait_for(lock, std::chrono::seconds(20), [&] {
        return !seen->replies.empty() && seen->replies.back() == last;
      })) {
    Fail("the marked reply never came");
  }

  const bool is_reply = taken >= 4 && std::memcmp(datagram, "DH\x01\x08", 4) == 0;
  if (seen->replies.size() != (is_reply ? 2u : 1u)) Fail("a reply too many or too few");
  if (is_reply) {
    std::vector<uint8_t> expected(sizeof(SearchReply), 0);
    std::copy(datagram + kReplyOffset,
              datagram + std::min(taken, kReplyOffset + sizeof(SearchReply)), expected.begin());
    if (seen->replies.front() != expected) Fail("the reply is not the datagram's bytes");
  }
  lock.unlock();

  // The value is read from the buffer, zeroed behind the datagram.
  uint8_t value_bytes[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    if (324 + i < taken) value_bytes[i] = datagram[324 + i];
  }
  uint32_t value_at_324;
  std::memcpy(&value_at_324, value_bytes, sizeof value_at_324);
  const bool ack =
      taken >= 4 && std::memcmp(datagram, "DH\x02\x08", 4) == 0 && value_at_324 == 0x8000;
  if (searcher->Acknowledged().IsSet() != ack) Fail("the acknowledgement differs");
  return 0;
}
