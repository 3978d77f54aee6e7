/*
 * Fakes a camera's media port: each connection reads one request up to its blank line, takes the
 * next queued script or else the default, and plays its writes, pauses and close. It then collects
 * the 32-byte-headed talk packets the client sends until it disconnects. Connections stay sorted
 * by acceptance number so that Push and CloseNewest act on the newest; each connection's
 * write_mutex orders those calls against the script and against Serve marking the descriptor
 * closed. mutex_ guards the recorded requests, scripts, talk packets and stray count; changed_
 * wakes both the waiters and the pauses.
 */
#include "testing/media_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/mutex.h"

namespace fakes {

namespace {

// Little-endian: v = 0x01020304 puts bytes 04 03 02 01 at out[at] through out[at+3]; `out` must
// already hold at+4 bytes.
void PutLe32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// Casts through uint8_t so that a byte of 0x80 or more is not sign-extended into the upper bits.
uint32_t GetLe32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}

}  // namespace

// A 32-byte header: the magic in bytes 0 to 3, the type in byte 4, the payload length in bytes 16
// to 19, and zeros everywhere else.
std::string MediaHeader(uint8_t type, uint32_t length, uint32_t magic) {
  std::string header(32, '\0');
  PutLe32(header, 0, magic);
  header[4] = static_cast<char>(type);
  PutLe32(header, 16, length);
  return header;
}

// The sequence goes in bytes 12 to 15; a 5-byte payload gives a 37-byte packet whose length field
// is 5.
std::string MediaPacket(uint8_t type, std::string_view payload, uint32_t sequence) {
  std::string packet = MediaHeader(type, static_cast<uint32_t>(payload.size()));
  PutLe32(packet, 12, sequence);
  packet.append(payload);
  return packet;
}

MediaScript& MediaScript::Write(std::string bytes) {
  steps_.push_back({Step::kWrite, std::move(bytes), 0});
  return *this;
}

// Pauses go only between pieces: 10 bytes with a chunk of 4 give writes of 4, 4 and 2 with two
// pauses.
MediaScript& MediaScript::WriteSplit(const std::string& bytes, size_t chunk, int pause_ms) {
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    if (at > 0) Pause(pause_ms);
    Write(bytes.substr(at, chunk));
  }
  return *this;
}

MediaScript& MediaScript::Pause(int ms) {
  steps_.push_back({Step::kPause, {}, ms});
  return *this;
}

MediaScript& MediaScript::Close() {
  steps_.push_back({Step::kClose, {}, 0});
  return *this;
}

struct MediaServer::Connection {
  int fd = -1;
  size_t number = 0;  // order of acceptance
  platform::os::Mutex write_mutex;
  bool ready = false;   // the request was read; pushes may go out
  bool closed = false;  // shut down, or about to be closed: nothing may use `fd` any more
};

MediaServer::MediaServer() {
  // Listens at once with a backlog of 16; port_ is 0 when Start failed.
  port_ = acceptor_.Start(0, 16, [this](int fd, size_t number) { Serve(fd, number); });
}

MediaServer::~MediaServer() {
  {
    platform::os::MutexLock lock(mutex_);
    // Set and notified before acceptor_.Stop joins, since a thread in PauseFor waits on changed_
    // and would not wake from the socket shutdown alone.
    stopping_ = true;
  }
  changed_.NotifyAll();  // ends pauses
  acceptor_.Stop();
}

void MediaServer::QueueScript(MediaScript script) {
  platform::os::MutexLock lock(mutex_);
  queued_.push_back(std::move(script));
}

void MediaServer::SetDefaultScript(MediaScript script) {
  platform::os::MutexLock lock(mutex_);
  default_script_ = std::move(script);
}

std::vector<std::string> MediaServer::requests() const {
  platform::os::MutexLock lock(mutex_);
  return requests_;
}

bool MediaServer::WaitForRequests(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, std::chrono::milliseconds(timeout_ms),
                          [&]() REQUIRES(mutex_) { return requests_.size() >= count; });
}

int MediaServer::connections() const {
  platform::os::MutexLock lock(mutex_);
  return static_cast<int>(connections_.size());
}

bool MediaServer::Push(const std::string& bytes) {
  std::shared_ptr<Connection> c;
  {
    platform::os::MutexLock lock(mutex_);
    // Only the newest connection, by acceptance number, gets pushes.
    if (connections_.empty()) return false;
    c = connections_.back();
  }
  platform::os::MutexLock write_lock(c->write_mutex);
  // Refuses until the request has been read, and once the connection is closed, when fd may
  // already belong to another socket.
  if (!c->ready || c->closed) return false;
  return SendAllBytes(c->fd, bytes);
}

void MediaServer::CloseNewest() {
  std::shared_ptr<Connection> c;
  {
    platform::os::MutexLock lock(mutex_);
    if (connections_.empty()) return;
    c = connections_.back();
  }
  platform::os::MutexLock write_lock(c->write_mutex);
  // Shutdown rather than close: the acceptor still owns the descriptor and closes it after Serve
  // returns, and the shutdown wakes Play's recv.
  if (!c->closed) ::shutdown(c->fd, SHUT_RDWR);
  c->closed = true;
}

std::vector<std::string> MediaServer::talk_packets() const {
  platform::os::MutexLock lock(mutex_);
  return talk_packets_;
}

bool MediaServer::WaitForTalkPackets(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, std::chrono::milliseconds(timeout_ms),
                          [&]() REQUIRES(mutex_) { return talk_packets_.size() >= count; });
}

size_t MediaServer::stray_bytes() const {
  platform::os::MutexLock lock(mutex_);
  return stray_bytes_;
}

// True when the whole time passed, false when the server is stopping; a negative ms waits only for
// stopping and always returns false.
bool MediaServer::PauseFor(int ms) {
  platform::os::MutexLock lock(mutex_);
  if (ms < 0) {
    changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return stopping_; });
    return false;
  }
  return !changed_.WaitFor(mutex_, std::chrono::milliseconds(ms),
                           [&]() REQUIRES(mutex_) { return stopping_; });
}

void MediaServer::Serve(int fd, size_t number) {
  auto c = std::make_shared<Connection>();
  c->fd = fd;
  c->number = number;
  {
    // Connection threads start in any order; "newest" means the last one accepted.
    platform::os::MutexLock lock(mutex_);
    auto at = connections_.end();
    while (at != connections_.begin() && (*(at - 1))->number > number) --at;
    connections_.insert(at, c);
  }
  Play(c.get());
  // The descriptor is closed once this returns; Push and CloseNewest must leave it alone.
  platform::os::MutexLock write_lock(c->write_mutex);
  c->closed = true;
}

void MediaServer::Play(Connection* c) {
  // The request: everything up to the blank line; what follows is the start of talk data.
  std::string in;
  char buffer[8192];
  size_t end = std::string::npos;
  // Reads until the blank line or 64 KiB; a peer that closes or errors first leaves end at npos.
  while (end == std::string::npos && in.size() < 65536) {
    const ssize_t n = ::recv(c->fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buffer, static_cast<size_t>(n));
    end = in.find("\r\n\r\n");
  }
  if (end != std::string::npos) {
    // Pushes may go out once the request is seen as come (WaitForRequests).
    platform::os::MutexLock write_lock(c->write_mutex);
    c->ready = true;
  }
  MediaScript script;
  {
    platform::os::MutexLock lock(mutex_);
    // An incomplete request is recorded whole; a complete one only through its blank line.
    requests_.push_back(end == std::string::npos ? in : in.substr(0, end + 4));
    if (!queued_.empty()) {
      script = std::move(queued_.front());
      queued_.erase(queued_.begin());
    } else {
      script = default_script_;
    }
  }
  changed_.NotifyAll();
  // No script plays for an incomplete request; one cut short by the peer closing just returns.
  if (end == std::string::npos) {
    // A request too long to be one: stay connected and silent, as a stuck camera would.
    if (in.size() >= 65536) PauseFor(-1);
    return;
  }
  // Bytes after the blank line are the start of talk data, kept for the loop below.
  in.erase(0, end + 4);

  for (const MediaScript::Step& step : script.steps()) {
    if (step.kind == MediaScript::Step::kPause) {
      // A pause fails only when the server stops, which ends the script.
      if (!PauseFor(step.pause_ms)) return;
      continue;
    }
    // Held across the send, so pushed bytes never land inside a step and CloseNewest cannot shut
    // fd mid-write.
    platform::os::MutexLock write_lock(c->write_mutex);
    if (c->closed) return;
    if (step.kind == MediaScript::Step::kClose) {
      ::shutdown(c->fd, SHUT_RDWR);
      c->closed = true;
      return;
    }
    if (!SendAllBytes(c->fd, step.bytes)) return;
  }

  // Talk packets up from the player, until it closes the connection.
  for (;;) {
    while (in.size() >= 32) {
      // A header without this magic cannot be framed, so every buffered byte is counted as stray
      // and dropped; later reads start a fresh search for a header.
      if (GetLe32(in, 0) != 0xA815AA55) {
        platform::os::MutexLock lock(mutex_);
        stray_bytes_ += in.size();
        in.clear();
        break;
      }
      // Header plus length field: a length of 100 needs 132 bytes buffered before the packet is
      // taken.
      const size_t total = 32 + static_cast<size_t>(GetLe32(in, 16));
      if (in.size() < total) break;
      {
        platform::os::MutexLock lock(mutex_);
        talk_packets_.push_back(in.substr(0, total));
      }
      changed_.NotifyAll();
      in.erase(0, total);
    }
    const ssize_t n = ::recv(c->fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    // Ends on peer close, error, or the shutdown from Stop or CloseNewest; a partial packet left
    // in `in` is dropped.
    if (n <= 0) return;
    in.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace fakes
