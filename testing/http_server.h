// http_server.h
//
// A raw HTTP/1.1 server on 127.0.0.1 for tests. It records each request byte for byte (request
// line, headers, body, multipart included) and answers per path with a scripted reply: status,
// headers, body, a delay before answering, a stall, a missing or lying Content-Length, or a
// connection closed mid-body. A reply may also be a raw byte stream without any status line,
// as cameras send their media streams on their HTTP port. The CGI side of the camera simulator
// is a set of handlers.
//
// One accept thread, one thread per connection; one request per connection ("Connection:
// close"), as the clients under test open a connection per request. Stop (and the destructor)
// wakes every stall and delay and joins all threads. Handlers run on connection threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/loopback_acceptor.h"

namespace fakes {

struct HttpRecordedRequest {
  std::string raw;      // every byte received, as received
  std::string method;   // "GET"
  std::string target;   // "/path?query", as sent
  std::string path;     // "/path", as sent (not decoded)
  std::string query;    // "query", as sent
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;       // after de-chunking, byte for byte
  bool complete = false;  // the whole request arrived

  // The first header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The value of a query field, as sent (not decoded), or "".
  std::string QueryValue(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string reason;  // empty: the usual phrase for the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delay_ms = 0;  // before sending anything
  // The Content-Length sent: -1 sends the body's true length, -2 sends none (the end of the
  // body is the end of the connection), any other value is sent as it is (a lie when wrong).
  int64_t content_length = -1;
  // Close the connection after this many body bytes (-1: send the whole body).
  int64_t close_after_body_bytes = -1;
  // Send the status line and headers, then hold the connection open until Stop.
  bool stall_after_headers = false;
  // Send nothing at all and hold the connection open until Stop.
  bool stall = false;
  // Split the body into pieces of this size, with `chunk_gap_ms` between them (0: one piece).
  size_t piece_size = 0;
  int piece_gap_ms = 0;
  // When set, replaces all of the above but the delay: no status line, no headers, only what
  // `raw` writes. `write` sends bytes, `pause` sleeps; both return false once the client is gone
  // or the server stops, and `raw` should return then.
  using RawWrite = std::function<bool(std::string_view bytes)>;
  using RawPause = std::function<bool(int ms)>;
  std::function<void(const RawWrite& write, const RawPause& pause)> raw;
  // While `raw` runs: what the client sends on the connection, read at each pause and once more
  // when `raw` returns.
  std::function<void(std::string_view bytes)> received;
};

HttpReply Text(int status, std::string body);

// The value of the first field `name` of a query ("a=1&b=2"), as sent (not decoded), or "".
std::string QueryFieldRaw(std::string_view query, std::string_view name);

using HttpHandler = std::function<HttpReply(const HttpRecordedRequest&)>;

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on its address (127.0.0.1 unless set) and `port` (0: any free one). Returns the
  // port, or 0.
  uint16_t Start(uint16_t port = 0);
  // The loopback address later Starts listen on ("127.0.0.1" until set; 127.0.0.0/8 only, or
  // "0.0.0.0" inside a network namespace of one's own).
  void SetAddress(std::string address) { acceptor_.SetAddress(std::move(address)); }
  void Stop();
  uint16_t port() const { return port_; }
  // "http://<address>:<port>" + path.
  std::string Url(std::string_view path_and_query = "/") const;

  // Answers requests for `path` (exact, without the query). Later calls replace earlier ones.
  void Handle(const std::string& path, HttpHandler handler);
  void Handle(const std::string& path, HttpReply reply);
  // Answers every path without a handler (404 "Not Found" until set).
  void HandleOther(HttpHandler handler);

  std::vector<HttpRecordedRequest> Requests() const;
  bool WaitForRequests(size_t count, int timeout_ms = 5000) const;
  size_t ConnectionCount() const;

 private:
  struct Shared;
  void Serve(int fd);

  std::shared_ptr<Shared> shared_;
  uint16_t port_ = 0;
  LoopbackAcceptor acceptor_;
};

// The parts of a multipart/form-data body, for checking what a client sent.
struct MultipartPart {
  std::string headers;  // the part's header block, as sent
  std::string name;     // from Content-Disposition
  std::string file_name;
  std::string content_type;
  std::string data;
};
// Splits `body` by the boundary named in `content_type`. Empty when it is not multipart.
std::vector<MultipartPart> ParseMultipart(const std::string& content_type, const std::string& body);

}  // namespace fakes
