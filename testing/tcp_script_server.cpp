#include "testing/tcp_script_server.h"

#include <sys/socket.h>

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
  size_t closed_count = 0;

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
  port_ = acceptor_.Start(
      port, backlog, [this](int fd, size_t connection) { Serve(fd, connection); },
      [shared = shared_](size_t) {
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          ++shared->closed_count;
        }
        shared->changed.notify_all();
      });
  return port_;
}

void TcpScriptServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();  // ends gaps and paused reading
  acceptor_.Stop();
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

size_t TcpScriptServer::ConnectionCount() const { return acceptor_.Accepted(); }

bool TcpScriptServer::WaitForClosedConnections(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return shared_->closed_count >= count; });
}

void TcpScriptServer::Serve(int fd, size_t connection) {
  std::string greeting;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    greeting = shared_->greeting;
  }
  bool open = greeting.empty() || SendAllBytes(fd, greeting);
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
        open = open && SendAllBytes(fd, reply.segments[i]);
      }
      if (reply.close_after) open = false;
      if (!open) break;
    }
  }
  ShutdownAndDrain(fd, 200);
}

}  // namespace fakes
