#include "platform/net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/net/http_client_internal.h"
#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/ascii.h"

namespace platform::net {
namespace {

constexpr int kMaxRedirects = 10;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, CurlDeleter>;
using UrlPtr = std::unique_ptr<CURLU, CurlDeleter>;

using platform::os::EqualsIgnoreCase;

std::string_view Trim(std::string_view s) { return platform::os::TrimChars(s, " \t\r\n"); }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

using internal::Sink;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  std::string& body = sink->response->body;
  const size_t room = sink->cap > body.size() ? sink->cap - body.size() : 0;
  if (bytes <= room) {
    body.append(data, bytes);
    return bytes;
  }
  body.append(data, room);
  sink->response->truncated = true;
  sink->capped = true;
  return room;  // short: curl ends the transfer with a write error
}

// Every connection curl opens passes the loopback guard, whatever route (proxy, redirect) led
// to it.
curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  if (address->family == AF_INET) {
    sockaddr_in sin{};
    std::memcpy(&sin, &address->addr, std::min<size_t>(sizeof sin, address->addrlen));
    CheckDestination(ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port));
  } else if (LoopbackGuardEnabled()) {
    CheckDestination("non-IPv4 address", 0);
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// curl asks this about once a second, and more often while data flows: non-zero ends it.
int OnProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct Target {
  std::string scheme;  // lower case
  std::string host;
  uint16_t port = 0;
  std::string error;
};

Target ParseTarget(const std::string& url) {
  Target t;
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    t.error = "malformed URL";
    return t;
  }
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    t.error = "malformed URL";
    return t;
  }
  const bool http = EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https");
  t.scheme = EqualsIgnoreCase(scheme, "https") ? "https" : "http";
  curl_free(scheme);
  if (!http) {
    t.error = "unsupported URL scheme";
    return t;
  }
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    curl_free(host);
    t.error = "malformed URL";
    return t;
  }
  t.host = host;
  t.port = static_cast<uint16_t>(std::atoi(port));
  curl_free(host);
  curl_free(port);
  return t;
}

// Resolves `url`'s host through our resolver (never curl's own), guards the destination and
// pins the answer into `handle`. False, with `error` set, when the request cannot go out.
bool PinHost(CURL* handle, const std::string& url, SlistPtr* resolve, std::string* error) {
  Target t = ParseTarget(url);
  if (!t.error.empty()) {
    *error = t.error;
    return false;
  }
  resolve->reset();
  if (t.host.empty() || t.host.front() == '[' || IsDottedIpv4(t.host)) {
    CheckDestination(t.host, t.port);
    return true;  // an address: no lookup
  }
  // A name is guarded by the addresses it resolves to (a test maps its names to loopback); one
  // that resolves to nothing under the guard is a name the test forgot to map.
  const std::vector<std::string> addresses = ResolveHost(t.host);
  if (addresses.empty()) {
    if (LoopbackGuardEnabled()) CheckDestination(t.host, t.port);
    *error = "could not resolve host " + t.host;
    return false;
  }
  std::string entry = t.host + ":" + std::to_string(t.port) + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    CheckDestination(addresses[i], t.port);
    entry += (i == 0 ? "" : ",") + addresses[i];
  }
  resolve->reset(curl_slist_append(nullptr, entry.c_str()));
  curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve->get());
  return true;
}

// True when both URLs name the same server: scheme, host and port.
bool SameOrigin(const std::string& a, const std::string& b) {
  const Target x = ParseTarget(a);
  const Target y = ParseTarget(b);
  return x.error.empty() && y.error.empty() && x.scheme == y.scheme &&
         EqualsIgnoreCase(x.host, y.host) && x.port == y.port;
}

// Request headers that carry credentials of their own.
bool IsCredentialHeader(std::string_view name) {
  return EqualsIgnoreCase(name, "Authorization") || EqualsIgnoreCase(name, "Cookie") ||
         EqualsIgnoreCase(name, "Proxy-Authorization");
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string HeaderValue(const HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return {};
}

// The redirect target of `location` relative to `base`; empty when it makes no URL.
std::string Resolve(const std::string& base, const std::string& location) {
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return {};
  std::string result(out);
  curl_free(out);
  return result;
}

HttpResponse Perform(const HttpRequest& request, const MultipartFile* file,
                     const std::vector<std::pair<std::string, std::string>>* fields) {
  InitCurlOnce();
  HttpResponse response;
  for (const auto& [name, value] : request.headers) {
    // A line break would let a value start a header or a request of its own.
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
        name.find(':') != std::string::npos) {
      response.error = "invalid request header";
      return response;
    }
  }
  if (HasLineBreak(request.user_agent)) {
    response.error = "invalid user agent";
    return response;
  }

  std::string url = request.url;
  bool post = file != nullptr;
  for (int hop = 0;; ++hop) {
    // A redirect elsewhere must not carry the credentials meant for the first server.
    const bool same_origin = hop == 0 || SameOrigin(url, request.url);
    response = HttpResponse{};
    CurlPtr handle(curl_easy_init());
    if (!handle) {
      response.error = "out of memory";
      return response;
    }
    CURL* h = handle.get();
    SlistPtr resolve;
    std::string error;
    if (!PinHost(h, url, &resolve, &error)) {
      response.error = error;
      return response;
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    Sink sink{request.max_body_bytes, &response};
    sink.headers_only = request.headers_only;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(0, request.total_timeout_ms)));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, internal::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    if (request.cancel != nullptr) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, request.cancel);
    }
    if (!request.user.empty() && same_origin) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
    }
    if (!request.user_agent.empty()) {
      curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    SlistPtr headers(curl_slist_append(nullptr, "Expect:"));
    for (const auto& [name, value] : request.headers) {
      if (!same_origin && IsCredentialHeader(name)) continue;
      const std::string line = name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    MimePtr mime;
    if (post) {
      mime.reset(curl_mime_init(h));
      if (fields != nullptr) {
        for (const auto& [name, value] : *fields) {
          curl_mimepart* part = curl_mime_addpart(mime.get());
          curl_mime_name(part, name.c_str());
          curl_mime_data(part, value.data(), value.size());
        }
      }
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, file->field_name.c_str());
      curl_mime_filename(part, file->file_name.c_str());
      if (!file->content_type.empty()) curl_mime_type(part, file->content_type.c_str());
      curl_mime_data(part, file->data.data(), file->data.size());
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (sink.capped || sink.headers_done))) {
      if (sink.headers_done) response.status = sink.status;
      response.transferred = true;
    } else {
      response.error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
      return response;
    }

    if (!request.follow_redirects || !IsRedirect(response.status)) return response;
    const std::string location = HeaderValue(response, "Location");
    if (location.empty()) return response;
    if (hop + 1 >= kMaxRedirects) {
      response.transferred = false;
      response.error = "too many redirects";
      return response;
    }
    const std::string next = Resolve(url, location);
    if (next.empty()) {
      response.transferred = false;
      response.error = "malformed redirect";
      return response;
    }
    // As browsers do: 301/302/303 turn a POST into a GET; 307/308 repeat it.
    if (response.status <= 303) post = false;
    url = next;
  }
}

}  // namespace

namespace internal {

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  HttpResponse& r = *sink->response;
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after "100 Continue"): only the last one counts.
    r.headers.clear();
    r.content_length = -1;
    const size_t blank = line.find(' ');
    sink->status = 0;
    if (blank != std::string_view::npos) {
      std::from_chars(line.data() + blank + 1, line.data() + line.size(), sink->status);
    }
    return bytes;
  }
  if (sink->headers_only && (line == "\r\n" || line == "\n") && sink->status >= 200) {
    sink->headers_done = true;
    return 0;  // short: curl ends the transfer before the body
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  r.headers.emplace_back(std::string(name), std::string(value));
  if (EqualsIgnoreCase(name, "Content-Length")) {
    int64_t length = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    r.content_length =
        (ec == std::errc() && end == value.data() + value.size() && length >= 0) ? length : -1;
  }
  return bytes;
}

}  // namespace internal

HttpResponse HttpClient::Get(const HttpRequest& request) {
  return Perform(request, nullptr, nullptr);
}

HttpResponse HttpClient::PostMultipart(
    const HttpRequest& request, const MultipartFile& file,
    const std::vector<std::pair<std::string, std::string>>& fields) {
  return Perform(request, &file, &fields);
}

std::string PercentEncode(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    // Not isalnum: under an 8-bit locale it would keep letters above 0x7F unencoded.
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string RedactUrl(std::string_view url) {
  static const char* const kSecretFields[] = {"user",     "pwd",     "loginuse", "loginpas",
                                              "cam_user", "cam_pwd", "password", "passwd"};
  std::string out;
  std::string_view rest = url;
  // "scheme://user:pass@host": the part before '@' in the authority.
  const size_t scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos) {
    const size_t authority = scheme_end + 3;
    const size_t authority_end = rest.find_first_of("/?#", authority);
    const size_t at = rest.substr(0, authority_end).rfind('@');
    out.append(rest.substr(0, authority));
    if (at != std::string_view::npos && at >= authority) {
      out += "***";
      rest.remove_prefix(at);
    } else {
      rest.remove_prefix(authority);
    }
  }
  const size_t query = rest.find('?');
  if (query == std::string_view::npos) {
    out.append(rest);
    return out;
  }
  out.append(rest.substr(0, query + 1));
  rest.remove_prefix(query + 1);
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  bool first = true;
  while (true) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const bool secret = std::any_of(std::begin(kSecretFields), std::end(kSecretFields),
                                    [&](const char* f) { return EqualsIgnoreCase(name, f); });
    if (secret && eq != std::string_view::npos) {
      out.append(name);
      out += "=***";
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  out.append(fragment);
  return out;
}

}  // namespace platform::net
