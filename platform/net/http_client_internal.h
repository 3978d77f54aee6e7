// http_client_internal.h
//
// The reading of response header lines in http_client.cpp, exposed for tests and fuzzing.
#pragma once

#include <cstddef>

#include "platform/net/http_client.h"

namespace platform::net::internal {

// What one transfer collects through curl's callbacks.
struct Sink {
  size_t cap = 0;
  HttpResponse* response = nullptr;
  bool capped = false;  // the write callback stopped the transfer at the cap
  bool headers_only = false;
  bool headers_done = false;  // the header callback stopped the transfer after the headers
  int status = 0;             // of the response whose headers are coming in
};

// curl's header callback: one line of a response's header block as received (its line end
// included), `size` * `count` bytes. A status line starts a new response; "Name: value" lines
// are kept in order and a Content-Length is read. Returns the bytes taken, or 0 to end the
// transfer at the blank line of a final response when only the headers are wanted.
size_t OnHeader(char* data, size_t size, size_t count, void* user);

}  // namespace platform::net::internal
