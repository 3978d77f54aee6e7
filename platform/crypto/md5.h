// md5.h
//
// MD5 digests (RFC 1321) on OpenSSL's EVP interface: all at once or fed in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::crypto {

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest Md5(const void* data, size_t size);
Md5Digest Md5(std::string_view data);
// 32 lower-case hex digits.
std::string Md5Hex(const Md5Digest& digest);

class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;
  void Update(const void* data, size_t size);
  // The digest of everything fed so far; the context starts over afterwards.
  Md5Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::crypto
