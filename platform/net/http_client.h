// http_client.h
//
// HTTP on libcurl: GET with connect and whole-transfer time-outs, a byte cap, Basic
// authorization, custom headers and user agent; multipart POST of a file. No proxy for
// loopback, no "Expect: 100-continue", redirects followed only when asked. Every request
// passes the loopback guard (net_settings.h).
//
// The status is reported, never judged: each caller applies its own rule (the programs use three).
// Credentials never appear in anything this layer prints; RedactUrl serves callers that print.
//
// Host names are looked up through resolver.h and pinned, never by curl itself; every redirect
// hop is looked up and guarded the same way. Header values or a user agent holding a line break
// are refused (error set, nothing sent).
//
// Thread-safe: each call uses its own curl handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

struct HttpRequest {
  std::string url;  // "http://host:port/path?query", already encoded
  int connect_timeout_ms = 5000;
  int total_timeout_ms = 30000;              // the whole transfer; 0: no limit
  size_t max_body_bytes = 16 * 1024 * 1024;  // more is cut off (truncated = true)
  std::string user;                          // Basic authorization when user is not empty
  std::string password;
  std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
  std::string user_agent;                                    // empty: none sent
  // A hop to another scheme, host or port goes without user, password and any Authorization,
  // Proxy-Authorization or Cookie header given above.
  bool follow_redirects = false;
  // Ends the transfer as soon as the final response's header block is in: the body is never
  // read (a server that stalls after its headers has still answered).
  bool headers_only = false;
  // When set, another thread may end the request by making it true: the transfer then fails
  // within about a second ("cancelled"), whatever it was waiting for. Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  // A whole response was received (any status), or one cut at max_body_bytes. False when there
  // was no answer, or the answer broke off (time-out, connection closed mid-body): a partial
  // body is never reported as a success.
  bool transferred = false;
  int status = 0;          // the HTTP status code, 0 when none (kept when the answer broke off)
  std::string body;        // up to max_body_bytes
  bool truncated = false;  // the body was longer than max_body_bytes
  int64_t content_length = -1;  // as the server announced it, -1 when it did not
  std::vector<std::pair<std::string, std::string>> headers;  // response headers in order
  std::string error;  // why the transfer failed (no credentials in it)
};

struct MultipartFile {
  std::string field_name;    // the form field, e.g. "file"
  std::string file_name;     // the file name sent in the part's header
  std::string content_type;  // e.g. "application/octet-stream"
  std::string data;          // the file's bytes
};

class HttpClient {
 public:
  static HttpResponse Get(const HttpRequest& request);
  // POSTs `file` as multipart/form-data, with `fields` as plain form fields before it.
  static HttpResponse PostMultipart(
      const HttpRequest& request, const MultipartFile& file,
      const std::vector<std::pair<std::string, std::string>>& fields = {});
};

// Percent-encodes a query value: RFC 3986 unreserved bytes (A-Z a-z 0-9 - . _ ~) stay as they
// are, every other byte becomes %XX (upper-case hex).
std::string PercentEncode(std::string_view value);

// The URL with the values of credential query fields (user, pwd, loginuse, loginpas, cam_user,
// cam_pwd, password, passwd, and any "user:pass@" part) replaced by "***", for printing.
std::string RedactUrl(std::string_view url);

}  // namespace platform::net
