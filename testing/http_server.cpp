/*
 * A loopback HTTP/1.1 fake server. For each accepted connection, Serve reads one request, records
 * it, picks the handler for its exact path or the catch-all, and writes a reply shaped by the
 * HttpReply fields before shutting the connection. The shaping covers delays, stalls, scripted raw
 * exchanges, a given Content-Length, truncation and paced pieces. Handlers, recorded requests and
 * the stopping flag share one mutex in Shared. Its condition variable both wakes WaitForRequests
 * when a request is recorded and cuts short every wait in Serve when Stop sets stopping. Start
 * always stops first; handlers and records persist across restarts. It also splits multipart
 * bodies and reads raw query fields.
 */
#include "testing/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/os/ascii.h"
#include "platform/os/mutex.h"

namespace fakes {
namespace {

using platform::os::EqualsIgnoreCase;

// Trims spaces, tabs and carriage returns from both ends.
std::string_view Trim(std::string_view s) { return platform::os::TrimChars(s, " \t\r"); }

// Maps a status to its standard reason; statuses outside this list get "Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Returns the first header whose name matches ignoring case. An absent header and an empty one
// both give an empty string; HasHeader tells them apart.
std::string HttpRecordedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return {};
}

bool HttpRecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

std::string HttpRecordedRequest::QueryValue(std::string_view name) const {
  return QueryFieldRaw(query, name);
}

// Compares names and returns values undecoded, first match first. For "a=1&b=%20", "b" gives
// "%20"; a bare "b" with no '=' gives an empty string.
std::string QueryFieldRaw(std::string_view query, std::string_view name) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

HttpReply Text(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}

struct HttpServer::Shared {
  mutable platform::os::Mutex mutex;
  mutable platform::os::CondVar changed;
  bool stopping GUARDED_BY(mutex) = false;
  std::map<std::string, HttpHandler> handlers GUARDED_BY(mutex);
  HttpHandler other GUARDED_BY(mutex);
  std::vector<HttpRecordedRequest> requests GUARDED_BY(mutex);

  // Sleeps up to `ms`, or until Stop; false when stopping.
  bool Wait(int64_t ms) {
    platform::os::MutexLock lock(mutex);
    // A negative time waits with no limit until Stop; the stalls use this.
    if (ms < 0) {
      changed.Wait(mutex, [&]() REQUIRES(mutex) { return stopping; });
    } else {
      changed.WaitFor(mutex, std::chrono::milliseconds(ms),
                      [&]() REQUIRES(mutex) { return stopping; });
    }
    // The predicate is checked before sleeping, so a call made after Stop returns false at once.
    return !stopping;
  }
};

HttpServer::HttpServer() : shared_(std::make_shared<Shared>()) {}

HttpServer::~HttpServer() { Stop(); }

uint16_t HttpServer::Start(uint16_t port) {
  // Stopping first closes any running acceptor. The flag is then cleared under the lock before new
  // connections can start waiting on it.
  Stop();
  {
    platform::os::MutexLock lock(shared_->mutex);
    shared_->stopping = false;
  }
  port_ = acceptor_.Start(port, 64, [this](int fd, size_t) { Serve(fd); });
  return port_;
}

void HttpServer::Stop() {
  {
    platform::os::MutexLock lock(shared_->mutex);
    shared_->stopping = true;
  }
  // Every Wait in every Serve thread wakes and sees stopping before the acceptor is stopped, so
  // blocked connections can finish.
  shared_->changed.NotifyAll();  // ends delays and stalls
  acceptor_.Stop();
  // From here Url shows port 0 until the next Start.
  port_ = 0;
}

std::string HttpServer::Url(std::string_view path_and_query) const {
  return "http://" + acceptor_.address() + ":" + std::to_string(port_) +
         std::string(path_and_query);
}

void HttpServer::Handle(const std::string& path, HttpHandler handler) {
  platform::os::MutexLock lock(shared_->mutex);
  shared_->handlers[path] = std::move(handler);
}

void HttpServer::Handle(const std::string& path, HttpReply reply) {
  // The reply is held by the handler, and each request is given a copy of it.
  Handle(path, [reply = std::move(reply)](const HttpRecordedRequest&) { return reply; });
}

void HttpServer::HandleOther(HttpHandler handler) {
  platform::os::MutexLock lock(shared_->mutex);
  shared_->other = std::move(handler);
}

std::vector<HttpRecordedRequest> HttpServer::Requests() const {
  platform::os::MutexLock lock(shared_->mutex);
  // Returns a copy, so later requests do not change what the caller holds.
  return shared_->requests;
}

bool HttpServer::WaitForRequests(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(shared_->mutex);
  // True once at least `count` requests are recorded; false if the timeout passes first.
  return shared_->changed.WaitFor(
      shared_->mutex, std::chrono::milliseconds(timeout_ms),
      [&]() REQUIRES(shared_->mutex) { return shared_->requests.size() >= count; });
}

// A cumulative count taken from the acceptor, not the number of open connections.
size_t HttpServer::ConnectionCount() const { return acceptor_.Accepted(); }

namespace {

// Reads from `fd` into `buffer` until it holds at least `size` bytes. False on close or error.
bool ReadUntilSize(int fd, std::string* buffer, size_t size) {
  char chunk[16384];
  while (buffer->size() < size) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Searches from `from` over everything read so far, so a marker split across two reads is still
// found. `at` receives its offset within the buffer.
bool ReadUntil(int fd, std::string* buffer, size_t from, std::string_view marker, size_t* at) {
  char chunk[16384];
  for (;;) {
    const size_t found = buffer->find(marker, from);
    if (found != std::string::npos) {
      *at = found;
      return true;
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(got));
  }
}

// Reads one request from `fd` into `r`. False when the connection ended before it was whole.
bool ReadRequest(int fd, HttpRecordedRequest* r) {
  // Every byte read is kept in raw, including anything the client sent past the request in the
  // same read.
  std::string& raw = r->raw;
  size_t head_end = 0;
  if (!ReadUntil(fd, &raw, 0, "\r\n\r\n", &head_end)) return false;
  const std::string_view head(raw.data(), head_end);
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.rfind(' ');
  // The request line needs two spaces at different places: "GET /" alone fails and the request
  // counts as incomplete.
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  r->method = std::string(line.substr(0, sp1));
  r->target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  r->version = std::string(line.substr(sp2 + 1));
  const size_t q = r->target.find('?');
  r->path = r->target.substr(0, q);
  // "/set.cgi?a=1&b=%20" gives path "/set.cgi" and query "a=1&b=%20"; without '?' the query is
  // empty.
  r->query = q == std::string::npos ? "" : r->target.substr(q + 1);
  if (line_end != std::string_view::npos) {
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
      const size_t eol = rest.find("\r\n");
      const std::string_view h = rest.substr(0, eol);
      const size_t colon = h.find(':');
      // Lines without a colon are skipped. Duplicate headers are all kept, in order.
      if (colon != std::string_view::npos) {
        r->headers.emplace_back(std::string(Trim(h.substr(0, colon))),
                                std::string(Trim(h.substr(colon + 1))));
      }
      if (eol == std::string_view::npos) break;
      rest.remove_prefix(eol + 2);
    }
  }
  const size_t body_start = head_end + 4;
  // Chunked framing is checked first, so a Content-Length sent with it is ignored.
  if (EqualsIgnoreCase(r->Header("Transfer-Encoding"), "chunked")) {
    size_t pos = body_start;
    for (;;) {
      size_t eol = 0;
      if (!ReadUntil(fd, &raw, pos, "\r\n", &eol)) return false;
      // strtoul stops at the first non-hex character, so "3" gives 3 and text after the digits is
      // skipped. Unreadable text gives 0 and is treated as the last chunk.
      const size_t size = std::strtoul(raw.substr(pos, eol - pos).c_str(), nullptr, 16);
      pos = eol + 2;
      if (size == 0) {
        size_t end = 0;
        // The trailer section ends the request; a client that stops short loses nothing.
        ReadUntil(fd, &raw, pos - 2, "\r\n\r\n", &end);
        return true;
      }
      // The chunk data and the CRLF after it must both have arrived; "3\r\nabc\r\n" needs pos + 3
      // + 2 bytes.
      if (!ReadUntilSize(fd, &raw, pos + size + 2)) return false;
      r->body.append(raw, pos, size);
      pos += size + 2;
    }
  }
  const std::string length_text = r->Header("Content-Length");
  // Without Content-Length the body is empty. "Content-Length: 5" reads until raw holds head_end +
  // 4 + 5 bytes.
  const size_t length = length_text.empty() ? 0 : std::strtoull(length_text.c_str(), nullptr, 10);
  if (!ReadUntilSize(fd, &raw, body_start + length)) {
    // A short body keeps what arrived: "abc" of a declared 10.
    r->body = raw.substr(body_start);
    return false;
  }
  r->body = raw.substr(body_start, length);
  return true;
}

}  // namespace

void HttpServer::Serve(int fd) {
  HttpRecordedRequest request;
  request.complete = ReadRequest(fd, &request);
  HttpHandler handler;
  {
    platform::os::MutexLock lock(shared_->mutex);
    // A connection that sent no bytes at all is not recorded, but incomplete requests are. The
    // handler is copied out so it runs without the lock held.
    if (!request.raw.empty()) shared_->requests.push_back(request);
    auto it = shared_->handlers.find(request.path);
    if (it != shared_->handlers.end()) {
      handler = it->second;
    } else {
      handler = shared_->other;
    }
  }
  // Wakes WaitForRequests after the record is visible.
  shared_->changed.NotifyAll();

  // Incomplete requests get no reply at all, only the shutdown below.
  if (request.complete) {
    const HttpReply reply = handler ? handler(request) : Text(404, "Not Found");
    // Wait returns false when Stop comes first, so a delayed reply is dropped.
    bool go = reply.delay_ms <= 0 || shared_->Wait(reply.delay_ms);
    if (go && reply.stall) {
      // A stall sends nothing and blocks until Stop.
      shared_->Wait(-1);
      go = false;
    }
    if (go && reply.raw) {
      // What the client sent so far, without waiting for more.
      auto drain = [fd, &reply] {
        if (!reply.received) return;
        char buffer[4096];
        for (;;) {
          const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (got <= 0) return;
          reply.received(std::string_view(buffer, static_cast<size_t>(got)));
        }
      };
      // The script gets a send function and a wait function. The wait drains client bytes before
      // sleeping and returns false once stopping. No HTTP head is added afterwards.
      reply.raw([fd](std::string_view bytes) { return SendAllBytes(fd, bytes); },
                [this, &drain](int ms) {
                  drain();
                  return shared_->Wait(ms);
                });
      drain();
      go = false;
    }
    if (go) {
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                         (reply.reason.empty() ? Reason(reply.status) : reply.reason) + "\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      // -1 computes the length from the body. Zero or more writes that number even if wrong: 99
      // for "abc". Any other negative value leaves the header out.
      if (reply.content_length == -1) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      } else if (reply.content_length >= 0) {
        head += "Content-Length: " + std::to_string(reply.content_length) + "\r\n";
      }
      // Connection: close is always sent; each connection carries one request.
      head += "Connection: close\r\n\r\n";
      go = SendAllBytes(fd, head);
      if (go && reply.stall_after_headers) {
        shared_->Wait(-1);
        go = false;
      }
      std::string_view body = reply.body;
      // A limit of 2 with body "abc" sends "ab"; a limit at or beyond the size sends the whole
      // body.
      if (reply.close_after_body_bytes >= 0 &&
          static_cast<size_t>(reply.close_after_body_bytes) < body.size()) {
        body = body.substr(0, static_cast<size_t>(reply.close_after_body_bytes));
      }
      // A piece size of 0 sends the body at once. A size of 4 sends a 10-byte body as 4, 4 and 2,
      // waiting piece_gap_ms between pieces but not after the last.
      const size_t piece = reply.piece_size == 0 ? body.size() : reply.piece_size;
      while (go && !body.empty()) {
        const std::string_view part = body.substr(0, piece);
        go = SendAllBytes(fd, part);
        body.remove_prefix(part.size());
        if (go && !body.empty() && reply.piece_gap_ms > 0) go = shared_->Wait(reply.piece_gap_ms);
      }
    }
  }
  // Every path ends here, including failed reads, stalls ended by Stop and failed sends.
  ShutdownAndDrain(fd, 1000);
}

std::vector<MultipartPart> ParseMultipart(const std::string& content_type,
                                          const std::string& body) {
  std::vector<MultipartPart> parts;
  // The boundary is the text after "boundary=" up to any ';'. When it starts with a quote, its
  // first and last characters are dropped.
  const size_t b = content_type.find("boundary=");
  if (b == std::string::npos) return parts;
  std::string boundary = content_type.substr(b + 9);
  if (const size_t semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + boundary;
  // Anything before the first delimiter is skipped. A malformed part stops parsing and keeps the
  // parts found so far.
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
    // A delimiter that is followed by neither "--" nor CRLF ends parsing.
    if (body.compare(pos, 2, "\r\n") != 0) break;
    pos += 2;
    const size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    // A part ends only at CRLF followed by the full delimiter, so "\r\n--X" inside the data is
    // kept as data.
    const size_t next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string::npos) break;
    MultipartPart part;
    part.headers = body.substr(pos, head_end - pos);
    part.data = body.substr(head_end + 4, next - head_end - 4);
    // The key is matched with a leading space, so "name" does not match inside "filename". The
    // value runs to the next quote.
    auto field = [&](std::string_view key) -> std::string {
      const std::string k = " " + std::string(key) + "=\"";
      const size_t at = part.headers.find(k);
      if (at == std::string::npos) return {};
      const size_t end = part.headers.find('"', at + k.size());
      return part.headers.substr(at + k.size(), end - at - k.size());
    };
    part.name = field("name");
    part.file_name = field("filename");
    const size_t ct = part.headers.find("Content-Type:");
    if (ct != std::string::npos) {
      const size_t eol = part.headers.find("\r\n", ct);
      // 13 is the length of "Content-Type:"; the value runs to the end of that header line.
      part.content_type = std::string(Trim(part.headers.substr(ct + 13, eol - ct - 13)));
    }
    parts.push_back(std::move(part));
    // Moves pos past the CRLF onto the delimiter, where the loop expects it.
    pos = next + 2;
  }
  return parts;
}

}  // namespace fakes
