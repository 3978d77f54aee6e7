/*
 * Implements the wizard's network helpers on top of the platform UDP and HTTP classes and the
 * Convert parsers. BindUdpServer first finds a free port with a throw-away UdpSocket, then starts
 * the listener from that port onward; TriesFrom bounds each of the two searches. StrToIP and
 * CompareVersion walk dotted text in place through string_view, and CompareVersion falls back to
 * CompareTextNoCase when the field counts differ. GetUrl builds its own request and accepts only
 * complete 2xx answers.
 */
#include "foundation/tools_net.h"

#include <algorithm>

#include "foundation/tools.h"
#include "platform/net/http_client.h"
#include "platform/net/udp_listener.h"
#include "platform/net/udp_socket.h"

namespace {

// How many ports from `start` stay within 1..65535.
int TriesFrom(uint16_t start) {
  // From 65530 only 6 ports remain (65530..65535), so 6 tries; from 1024 the full 1000.
  return std::min(TTools_Net::kPortRange, 65536 - static_cast<int>(start));
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Case is folded for ASCII only, and bytes compare unsigned, so bytes above 127 sort after ASCII.
// A text that is a prefix of the other sorts first: "1.1" before "1.10".
int CompareTextNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool TTools_Net::BindUdpServer(platform::net::UdpListener& Server, uint16_t StartPort) {
  try {
    uint16_t found = 0;
    {
      platform::net::UdpSocket probe;
      // The probe is closed at the end of this block, which frees the found port for the listener.
      found = probe.BindFirstFree(StartPort, TriesFrom(StartPort));
    }
    // 0 means the probe found no port it could bind.
    if (found == 0) return false;
    const int tries = TriesFrom(found);
    for (int i = 0; i < tries; ++i) {
      const auto port = static_cast<uint16_t>(found + i);
      // Stopped before each try, so a listener left running from a failed try or an earlier start
      // holds no port. A Start that returns any other port counts as a failure.
      Server.Stop();
      if (Server.Start(port, 1) == port) return true;
    }
  } catch (...) {
  }
  return false;
}

// Reads exactly four bytes at Addr.
std::string TTools_Net::IPToStr(const uint8_t* Addr) {
  return std::to_string(Addr[0]) + "." + std::to_string(Addr[1]) + "." + std::to_string(Addr[2]) +
         "." + std::to_string(Addr[3]);
}

void TTools_Net::StrToIP(std::string_view S, uint8_t* Addr) {
  // Parts go into a local array and are copied out only after all four pass, so a throw leaves
  // Addr untouched.
  uint8_t bytes[4];
  std::string_view rest = S;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    // After the last dot the rest is empty, so a missing part is parsed as empty text. In
    // "1.2.3.4.5" the leftover "5" is never read.
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    const int value = Convert::StrToInt(part);
    // A number outside a byte is no address part: "300" must not become 44.
    if (value < 0 || value > 255) {
      throw EConvertError("'" + std::string(part) + "' is not a valid address part");
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  std::copy(bytes, bytes + 4, Addr);
}

int TTools_Net::CompareVersion(std::string_view A, std::string_view B) {
  // Field by field in place: the device list sorts thousands of addresses with this.
  if (std::count(A.begin(), A.end(), '.') != std::count(B.begin(), B.end(), '.')) {
    return CompareTextNoCase(A, B);
  }
  for (;;) {
    const size_t a_dot = A.find('.');
    const size_t b_dot = B.find('.');
    // A non-numeric field such as "x" counts as 0, so "1.x" equals "1.0".
    const int x = Convert::StrToIntDef(A.substr(0, a_dot), 0);
    const int y = Convert::StrToIntDef(B.substr(0, b_dot), 0);
    if (x != y) return x < y ? -1 : 1;
    // Both have the same number of fields, so both end here.
    if (a_dot == std::string_view::npos || b_dot == std::string_view::npos) return 0;
    A.remove_prefix(a_dot + 1);
    B.remove_prefix(b_dot + 1);
  }
}

bool TTools_Net::GetUrl(const std::string& Url, std::string& Content, int Timeout,
                        const std::string& User, const std::string& Pwd) {
  try {
    platform::net::HttpRequest request;
    request.url = Url;
    request.connect_timeout_ms = std::max(0, Timeout);
    request.total_timeout_ms = std::max(0, Timeout);
    // Sent whenever User is non-empty, even with an empty password; "admin" and "" give the
    // credentials "admin:".
    if (!User.empty()) {
      request.headers.emplace_back("Authorization", TTools::BasicAuthorization(User, Pwd));
    }
    platform::net::HttpResponse response = platform::net::HttpClient::Get(request);
    // Only a whole answer with a success status counts; a cut body is not the answer.
    if (!response.transferred || response.truncated || response.status < 200 ||
        response.status > 299) {
      return false;
    }
    // Content is assigned only here, so every failure leaves it as it was. Unlike TTools::HttpGet,
    // a NUL stays in the body.
    Content = std::move(response.body);
    return true;
  } catch (...) {
    return false;
  }
}
