// device_stream_fuzz.cpp
//
// Packet streams from a camera through the device client: a camera on loopback accepts the
// video and the audio connection once for the run, and for each input writes the packets the
// input describes on one of them, cut into writes of varying sizes, then one closing frame.
// Everything goes through the stream connections' receive loops and the device's packet
// handlers. Checks: on the video stream the status and alarm packets become events and every
// other packet reaches the frame callback whole and in order; on the audio stream every packet
// reaches the audio callback. The opening's own events (the silence before it, the reopening)
// are checked once, when the video stream opens.
//
// The connections, the device and its threads stay up across inputs, as a camera's stream
// does: opening them for every input cost more than the packets. Sequence numbers run on
// across inputs.
//
// Input: byte 0 picks the stream (bit 0) and the write size; then packets, each a type byte,
// a two-byte payload length (low byte first, at most 8191) and the payload. A long input's
// writes are made larger so that it takes at most 256 of them (each write costs a system call
// and a wake-up of the receiving thread); short inputs still arrive a byte at a time.
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include "player/net/media_packet.h"
#include "player/net/tcp_net_device.h"

namespace {

constexpr uint32_t kLastSequence = 0xFFFFFFFF;  // the closing frame

void Fail(const char* why) {
  std::fprintf(stderr, "device_stream_fuzz: %s\n", why);
  std::abort();
}

// What the host receives.
struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> packets;
  std::vector<int> events;
  bool closed = false;  // the closing frame came

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    packets.clear();
    events.clear();
    closed = false;
  }
  static int OnPacket(const uint8_t* packet, int length, void* user) {
    auto* h = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(h->mutex);
    if (LoadLe32(packet + 12) == kLastSequence) {
      h->closed = true;
      h->changed.notify_all();
    } else {
      h->packets.emplace_back(reinterpret_cast<const char*>(packet), static_cast<size_t>(length));
    }
    return 1;
  }
  static void OnEvent(int code, void* user) {
    auto* h = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(h->mutex);
    h->events.push_back(code);
  }
};

bool IsEventPacket(uint8_t type) {
  return (type >= kPacketMotionAlarmBegin && type <= kPacketGpioAlarmEnd) ||
         (type >= kPacketStatusAuthRefused && type <= kPacketStatusVideoLoss);
}

std::string Packet(uint8_t type, uint32_t sequence, const uint8_t* payload, size_t length) {
  MediaPacketHeader header{};
  header.magic = kMediaPacketMagic;
  header.type = type;
  header.sequence = sequence;
  header.length = static_cast<uint32_t>(length);
  std::string out(kMediaPacketHeaderSize, '\0');
  StoreMediaPacketHeader(header, reinterpret_cast<uint8_t*>(out.data()));
  out.append(reinterpret_cast<const char*>(payload), length);
  return out;
}

// Waits until `fd` is readable; false after `timeout_ms`. The fuzzer's own timers interrupt
// waits with signals: an interrupted wait goes on.
bool WaitReadable(int fd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The camera's side: one listening socket for the whole run.
struct Camera {
  int listener = -1;
  int port = 0;

  Camera() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      Fail("no loopback listener");
    }
    port = ntohs(address.sin_port);
  }

  // Accepts the client's connection and reads its request up to the blank line.
  int Accept() {
    if (!WaitReadable(listener, 10000)) Fail("the device never connected");
    int fd;
    do {
      fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail("accept failed");
    // The connection carries every input: the last small write of one must not wait for the
    // acknowledgement of another.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string request;
    char buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!WaitReadable(fd, 10000)) Fail("no request");
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("request cut");
      request.append(buffer, static_cast<size_t>(n));
    }
    return fd;
  }
};

void SendAll(int fd, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n =
        ::send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("the device stopped reading");
    at += static_cast<size_t>(n);
  }
}

// The device with both streams open, and the camera's ends of their connections.
struct Streams {
  CTcpNetDevice* device = nullptr;
  int video = -1;
  int audio = -1;
};

Streams Open(Camera& camera, Host& host) {
  DeviceInfo info{};
  std::strcpy(info.user, "admin");
  std::strcpy(info.host, "127.0.0.1");
  info.port = camera.port;
  StreamSettings settings;
  settings.resolved_poll_ms = 1;
  // The stream is not reopened between inputs, however long one takes.
  settings.watchdog_silence_ms = 24 * 3600 * 1000;
  Streams streams;
  streams.device = new CTcpNetDevice(info, settings);
  while (!streams.device->IsResolved()) ::usleep(1000);
  streams.device->set_event_callback(&Host::OnEvent, &host);

  streams.device->startStream(0, &Host::OnPacket, &host);
  streams.video = camera.Accept();
  // The opening reports the silence first, then the reopening from the opening thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::unique_lock<std::mutex> lock(host.mutex);
  while (std::count(host.events.begin(), host.events.end(), kEventReopened) == 0) {
    if (std::chrono::steady_clock::now() > deadline) Fail("no reopened event");
    lock.unlock();
    ::usleep(1000);
    lock.lock();
  }
  if (host.events != std::vector<int>{kEventSilence, kEventReopened}) {
    Fail("the opening's events are not the silence and then the reopening");
  }
  lock.unlock();

  if (streams.device->startAudio(0, &Host::OnPacket, &host) != 1) Fail("audio did not start");
  streams.audio = camera.Accept();
  return streams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Camera* camera = [] {
    platform::net::EnableLoopbackGuard();
    return new Camera();
  }();
  static Host* host = new Host();
  static const Streams streams = Open(*camera, *host);
  static uint32_t next_sequence = 0;
  if (size < 1) return 0;
  const bool audio = (data[0] & 1) != 0;
  static const size_t kPieces[] = {1, 7, 32, 33, 100, 1460, 8192, 65536};
  const size_t piece = kPieces[(data[0] >> 1) % 8];

  std::vector<std::string> sent;
  std::string stream;
  for (size_t at = 1; at + 3 <= size;) {
    const uint8_t type = data[at];
    const size_t length =
        std::min<size_t>((data[at + 1] | data[at + 2] << 8) & 0x1FFF, size - at - 3);
    if (next_sequence == kLastSequence) next_sequence = 0;
    sent.push_back(Packet(type, next_sequence++, data + at + 3, length));
    stream += sent.back();
    at += 3 + length;
  }
  stream += Packet(kPacketH264Frame, kLastSequence, nullptr, 0);

  host->Clear();
  constexpr size_t kMaxWrites = 256;
  SendAll(audio ? streams.audio : streams.video, stream,
          std::max(piece, (stream.size() + kMaxWrites - 1) / kMaxWrites));
  std::unique_lock<std::mutex> lock(host->mutex);
  if (!host->changed.wait_for(lock, std::chrono::seconds(20), [] { return host->closed; })) {
    Fail("the closing frame never came: a packet was lost or merged");
  }

  std::vector<std::string> frames;
  std::vector<int> events;
  for (const std::string& packet : sent) {
    const auto type = static_cast<uint8_t>(packet[4]);
    if (!audio && IsEventPacket(type)) {
      events.push_back(type >= kPacketStatusAuthRefused
                           ? type - kPacketStatusAuthRefused + kEventAuthRefused
                           : type);
    } else {
      frames.push_back(packet);
    }
  }
  if (host->packets != frames) Fail("frames differ from the packets sent");
  if (host->events != events) Fail("events differ from the status and alarm packets sent");
  return 0;
}
