// tcp_script_server.h
//
// A TCP server on 127.0.0.1 for tests that answers each request with a script. A framer cuts
// the byte stream into requests (so several requests may share a connection, and one request
// may arrive in pieces); the responder answers each with reply segments sent one by one (a gap
// between them makes the client see them split), or with silence, and may close the connection
// after replying. It can also stop reading, so a client's send buffers fill up. The CTP and
// media sides of the camera simulator are responders over it.
//
// One accept thread, one thread per connection; Stop (and the destructor) wakes and joins them.
// The framer and the responder run on connection threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/loopback_acceptor.h"

namespace fakes {

struct TcpReply {
  std::vector<std::string> segments;  // sent in order; none: silence
  int gap_ms = 0;                     // between segments
  bool close_after = false;           // close the connection once sent
};

struct TcpRequest {
  size_t connection = 0;  // 1 for the first connection accepted, and so on
  size_t index = 0;       // 0 for a connection's first request
  std::string bytes;
};

// How many leading bytes of `buffered` make one whole request; 0 while incomplete.
using TcpFramer = std::function<size_t(std::string_view buffered)>;
using TcpResponder = std::function<TcpReply(const TcpRequest&)>;

// Requests that end with `delimiter` (e.g. "\r\n\r\n" or "\n").
TcpFramer FrameByDelimiter(std::string delimiter);
// Requests of exactly `size` bytes.
TcpFramer FrameBySize(size_t size);

class TcpScriptServer {
 public:
  TcpScriptServer();
  ~TcpScriptServer();
  TcpScriptServer(const TcpScriptServer&) = delete;
  TcpScriptServer& operator=(const TcpScriptServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free one) with `backlog`. Returns the port, or 0.
  uint16_t Start(uint16_t port = 0, int backlog = 64);
  void Stop();
  uint16_t port() const { return port_; }

  // Set before Start or between connections. Defaults: FrameByDelimiter("\n"), silence.
  void SetFramer(TcpFramer framer);
  void SetResponder(TcpResponder responder);
  // Sent to each client as soon as it connects (nothing when empty).
  void SetGreeting(std::string greeting);
  // While paused, connections read nothing more.
  void PauseReading(bool paused);

  std::vector<TcpRequest> Requests() const;
  bool WaitForRequests(size_t count, int timeout_ms = 5000) const;
  // Every byte received on all connections, and how many there were.
  size_t BytesReceived() const;
  bool WaitForBytes(size_t count, int timeout_ms = 5000) const;
  size_t ConnectionCount() const;
  // Waits until `count` connections have ended (the peer closed or the script closed).
  bool WaitForClosedConnections(size_t count, int timeout_ms = 5000) const;

 private:
  struct Shared;
  void Serve(int fd, size_t connection);

  std::shared_ptr<Shared> shared_;
  uint16_t port_ = 0;
  LoopbackAcceptor acceptor_;
};

}  // namespace fakes
