// http_headers_fuzz.cpp
//
// Response header blocks as a camera or router may send them, handed to the header callback
// one line at a time as curl does. The first byte's low bit asks for the headers only. Checks:
// a line is taken whole unless it ends a final response's header block; names and values are
// trimmed; a reported length is the last Content-Length of the last response, read exactly.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/http_client_internal.h"
#include "platform/os/ascii.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Trimmed(std::string_view s) {
  const std::string_view blanks = " \t\r\n";
  return s.empty() || (blanks.find(s.front()) == s.npos && blanks.find(s.back()) == s.npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::net::HttpResponse response;
  platform::net::internal::Sink sink;
  sink.response = &response;
  sink.headers_only = (data[0] & 1) != 0;
  std::string block(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\n', pos);
    end = end == block.npos ? block.size() : end + 1;
    std::string line = block.substr(pos, end - pos);  // curl's buffer is writable
    pos = end;
    const size_t taken = platform::net::internal::OnHeader(line.data(), 1, line.size(), &sink);
    if (taken == 0) {
      Check(sink.headers_only && sink.headers_done && sink.status >= 200);
      Check(line == "\r\n" || line == "\n");
      break;
    }
    Check(taken == line.size() && !sink.headers_done);
  }

  const std::pair<std::string, std::string>* announced = nullptr;
  for (const auto& header : response.headers) {
    Check(Trimmed(header.first) && Trimmed(header.second));
    Check(header.first.find(':') == std::string::npos);
    if (platform::os::EqualsIgnoreCase(header.first, "Content-Length")) announced = &header;
  }
  if (response.content_length >= 0) {
    Check(announced != nullptr);
    const std::string& value = announced->second;
    int64_t length = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    Check(ec == std::errc() && end == value.data() + value.size() && length == response.content_length);
  } else {
    Check(response.content_length == -1);
  }
  return 0;
}
