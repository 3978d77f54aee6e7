#include "testing/tcp_script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace fakes {

TcpFramer FrameByDelimiter(std::string delimiter) {
  return [delimiter = std::move(delimiter)](std::string_view buffered) -> size_t {
    const size_t at = buffered.find(delimiter);
    return at == std::string_view::npos ? 0 : at + delimiter.size();
  };
}

TcpFramer FrameBySize(size_t size) {
  return [size](std::string_view buffered) -> size_t { return buffered.size() >= size ? size : 0; };
}

struct TcpScriptServer::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  bool paused = false;
  TcpFramer framer = FrameByDelimiter("\n");
  TcpResponder responder;
  std::string greeting;
  std::vector<TcpRequest> requests;
  size_t bytes_received = 0;
  size_t connection_count = 0;
  size_t closed_count = 0;
  std::vector<std::thread> connections;
  std::vector<int> open_fds;

  bool Wait(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    return !stopping;
  }
};

TcpScriptServer::TcpScriptServer() : shared_(std::make_shared<Shared>()) {}

TcpScriptServer::~TcpScriptServer() { Stop(); }

uint16_t TcpScriptServer::Start(uint16_t port, int backlog) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = false;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, backlog) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return 0;
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread(&TcpScriptServer::AcceptLoop, this);
  return port_;
}

void TcpScriptServer::Stop() {
  if (!accept_thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    for (int fd : shared_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  shared_->changed.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (int fd : shared_->open_fds) ::shutdown(fd, SHUT_RDWR);
    connections.swap(shared_->connections);
  }
  for (std::thread& t : connections) t.join();
  port_ = 0;
}

void TcpScriptServer::SetFramer(TcpFramer framer) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->framer = std::move(framer);
}

void TcpScriptServer::SetResponder(TcpResponder responder) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->responder = std::move(responder);
}

void TcpScriptServer::SetGreeting(std::string greeting) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->greeting = std::move(greeting);
}

void TcpScriptServer::PauseReading(bool paused) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->paused = paused;
  }
  shared_->changed.notify_all();
}

std::vector<TcpRequest> TcpScriptServer::Requests() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->requests;
}

bool TcpScriptServer::WaitForRequests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return shared_->requests.size() >= count; });
}

size_t TcpScriptServer::BytesReceived() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->bytes_received;
}

bool TcpScriptServer::WaitForBytes(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return shared_->bytes_received >= count; });
}

size_t TcpScriptServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->connection_count;
}

bool TcpScriptServer::WaitForClosedConnections(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return shared_->closed_count >= count; });
}

void TcpScriptServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stopping) {
      ::close(fd);
      return;
    }
    const size_t connection = ++shared_->connection_count;
    shared_->open_fds.push_back(fd);
    shared_->connections.emplace_back(&TcpScriptServer::Serve, this, fd, connection);
  }
}

namespace {

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

void TcpScriptServer::Serve(int fd, size_t connection) {
  std::string greeting;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    greeting = shared_->greeting;
  }
  bool open = greeting.empty() || SendAll(fd, greeting);
  std::string buffered;
  size_t index = 0;
  char chunk[65536];
  while (open) {
    {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait(lock, [&] { return shared_->stopping || !shared_->paused; });
      if (shared_->stopping) break;
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffered.append(chunk, static_cast<size_t>(got));
    TcpFramer framer;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->bytes_received += static_cast<size_t>(got);
      framer = shared_->framer;
    }
    shared_->changed.notify_all();
    for (;;) {
      const size_t size = framer ? framer(buffered) : 0;
      if (size == 0 || size > buffered.size()) break;
      TcpRequest request{connection, index++, buffered.substr(0, size)};
      buffered.erase(0, size);
      TcpResponder responder;
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->requests.push_back(request);
        responder = shared_->responder;
      }
      shared_->changed.notify_all();
      const TcpReply reply = responder ? responder(request) : TcpReply{};
      for (size_t i = 0; open && i < reply.segments.size(); ++i) {
        if (i > 0 && reply.gap_ms > 0) open = shared_->Wait(reply.gap_ms);
        open = open && SendAll(fd, reply.segments[i]);
      }
      if (reply.close_after) open = false;
      if (!open) break;
    }
  }
  ::shutdown(fd, SHUT_WR);
  char drain[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 200) > 0 && ::recv(fd, drain, sizeof drain, 0) > 0) {
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->open_fds.erase(std::find(shared_->open_fds.begin(), shared_->open_fds.end(), fd));
  ::close(fd);
  ++shared_->closed_count;
  shared_->changed.notify_all();
}

}  // namespace fakes
