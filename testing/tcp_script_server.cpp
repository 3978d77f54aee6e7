/*
 * Runs each accepted connection: it sends the greeting, reads bytes, lets the current framer cut
 * whole requests off the front of a buffer, records each one and sends the responder's reply
 * before framing the next. What the test thread sets (framer, responder, greeting, paused,
 * stopping) and the counters it waits on live in one Shared block under one mutex. Each change is
 * followed by NotifyAll, which wakes both the Wait* methods and paused readers. The framer and
 * responder are copied under the lock and called outside it, so a slow responder never holds the
 * lock the test thread needs.
 */
#include "testing/tcp_script_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/os/mutex.h"

namespace fakes {

TcpFramer FrameByDelimiter(std::string delimiter) {
  return [delimiter = std::move(delimiter)](std::string_view buffered) -> size_t {
    const size_t at = buffered.find(delimiter);
    // The length runs through the end of the first delimiter: "a\nb\n" with "\n" gives 2, framing
    // "a\n" first. It is 0 while no delimiter is buffered.
    return at == std::string_view::npos ? 0 : at + delimiter.size();
  };
}

TcpFramer FrameBySize(size_t size) {
  return [size](std::string_view buffered) -> size_t { return buffered.size() >= size ? size : 0; };
}

// The acceptor's close callback captures its own copy of this pointer, so it reaches the counters
// without going through `this`.
struct TcpScriptServer::Shared {
  mutable platform::os::Mutex mutex;
  mutable platform::os::CondVar changed;
  bool stopping GUARDED_BY(mutex) = false;
  bool paused GUARDED_BY(mutex) = false;
  TcpFramer framer GUARDED_BY(mutex) = FrameByDelimiter("\n");
  TcpResponder responder GUARDED_BY(mutex);
  std::string greeting GUARDED_BY(mutex);
  std::vector<TcpRequest> requests GUARDED_BY(mutex);
  size_t bytes_received GUARDED_BY(mutex) = 0;
  size_t closed_count GUARDED_BY(mutex) = 0;

  // Sleeps up to `ms` for a gap between reply segments but returns false early once Stop sets
  // stopping. True means the connection may keep sending.
  bool Wait(int64_t ms) {
    platform::os::MutexLock lock(mutex);
    changed.WaitFor(mutex, std::chrono::milliseconds(ms),
                    [&]() REQUIRES(mutex) { return stopping; });
    return !stopping;
  }
};

TcpScriptServer::TcpScriptServer() : shared_(std::make_shared<Shared>()) {}

TcpScriptServer::~TcpScriptServer() { Stop(); }

uint16_t TcpScriptServer::Start(uint16_t port, int backlog) {
  // Stop sets stopping, so the flag must be cleared again here. Otherwise every new connection
  // would leave its loop at once.
  Stop();
  {
    platform::os::MutexLock lock(shared_->mutex);
    shared_->stopping = false;
  }
  port_ = acceptor_.Start(
      port, backlog, [this](int fd, size_t connection) { Serve(fd, connection); },
      [shared = shared_](size_t) {
        {
          platform::os::MutexLock lock(shared->mutex);
          // Each call counts one ended connection for WaitForClosedConnections.
          ++shared->closed_count;
        }
        shared->changed.NotifyAll();
      });
  return port_;
}

void TcpScriptServer::Stop() {
  {
    platform::os::MutexLock lock(shared_->mutex);
    shared_->stopping = true;
  }
  // Must come before acceptor_.Stop, so a connection thread sleeping in a gap or on pause gets
  // back to its loop and can be joined.
  shared_->changed.NotifyAll();  // ends gaps and paused reading
  acceptor_.Stop();
  port_ = 0;
}

void TcpScriptServer::SetFramer(TcpFramer framer) {
  platform::os::MutexLock lock(shared_->mutex);
  shared_->framer = std::move(framer);
}

void TcpScriptServer::SetResponder(TcpResponder responder) {
  platform::os::MutexLock lock(shared_->mutex);
  shared_->responder = std::move(responder);
}

void TcpScriptServer::SetGreeting(std::string greeting) {
  platform::os::MutexLock lock(shared_->mutex);
  shared_->greeting = std::move(greeting);
}

void TcpScriptServer::PauseReading(bool paused) {
  {
    platform::os::MutexLock lock(shared_->mutex);
    shared_->paused = paused;
  }
  shared_->changed.NotifyAll();
}

std::vector<TcpRequest> TcpScriptServer::Requests() const {
  platform::os::MutexLock lock(shared_->mutex);
  return shared_->requests;
}

bool TcpScriptServer::WaitForRequests(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(shared_->mutex);
  return shared_->changed.WaitFor(
      shared_->mutex, std::chrono::milliseconds(timeout_ms),
      [&]() REQUIRES(shared_->mutex) { return shared_->requests.size() >= count; });
}

size_t TcpScriptServer::BytesReceived() const {
  platform::os::MutexLock lock(shared_->mutex);
  return shared_->bytes_received;
}

bool TcpScriptServer::WaitForBytes(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(shared_->mutex);
  return shared_->changed.WaitFor(
      shared_->mutex, std::chrono::milliseconds(timeout_ms),
      [&]() REQUIRES(shared_->mutex) { return shared_->bytes_received >= count; });
}

size_t TcpScriptServer::ConnectionCount() const { return acceptor_.Accepted(); }

bool TcpScriptServer::WaitForClosedConnections(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(shared_->mutex);
  return shared_->changed.WaitFor(
      shared_->mutex, std::chrono::milliseconds(timeout_ms),
      [&]() REQUIRES(shared_->mutex) { return shared_->closed_count >= count; });
}

void TcpScriptServer::Serve(int fd, size_t connection) {
  std::string greeting;
  {
    platform::os::MutexLock lock(shared_->mutex);
    greeting = shared_->greeting;
  }
  // An empty greeting sends nothing. A greeting that fails to send ends the connection before any
  // read.
  bool open = greeting.empty() || SendAllBytes(fd, greeting);
  std::string buffered;
  size_t index = 0;
  char chunk[65536];
  while (open) {
    {
      platform::os::MutexLock lock(shared_->mutex);
      // Blocks while paused, leaving bytes in the kernel buffers so the client's sends back up.
      // The check runs only before each recv, so a recv already waiting still takes one more
      // chunk.
      shared_->changed.Wait(shared_->mutex, [&]() REQUIRES(shared_->mutex) {
        return shared_->stopping || !shared_->paused;
      });
      if (shared_->stopping) break;
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // EINTR retries; 0 (the peer closed) or any other error ends the connection.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffered.append(chunk, static_cast<size_t>(got));
    TcpFramer framer;
    {
      platform::os::MutexLock lock(shared_->mutex);
      shared_->bytes_received += static_cast<size_t>(got);
      // The framer is copied for every chunk, so a SetFramer on a live connection applies from the
      // next chunk onward.
      framer = shared_->framer;
    }
    shared_->changed.NotifyAll();
    // Cuts as many whole requests as are buffered. With "\n", the chunk "a\nb\nc" yields "a\n" and
    // "b\n" and keeps "c" for later. A size larger than the buffer counts as incomplete.
    for (;;) {
      const size_t size = framer ? framer(buffered) : 0;
      if (size == 0 || size > buffered.size()) break;
      TcpRequest request{connection, index++, buffered.substr(0, size)};
      buffered.erase(0, size);
      TcpResponder responder;
      {
        platform::os::MutexLock lock(shared_->mutex);
        shared_->requests.push_back(request);
        responder = shared_->responder;
      }
      shared_->changed.NotifyAll();
      const TcpReply reply = responder ? responder(request) : TcpReply{};
      // With segments {"ab","cd"} and gap_ms 10, "ab" goes out, then a 10 ms wait, then "cd". A
      // failed send or Stop during the gap skips the rest.
      for (size_t i = 0; open && i < reply.segments.size(); ++i) {
        if (i > 0 && reply.gap_ms > 0) open = shared_->Wait(reply.gap_ms);
        open = open && SendAllBytes(fd, reply.segments[i]);
      }
      // Requests still buffered behind this one are dropped with the connection.
      if (reply.close_after) open = false;
      if (!open) break;
    }
  }
  ShutdownAndDrain(fd, 200);
}

}  // namespace fakes
