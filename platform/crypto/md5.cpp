// md5.cpp
#include "platform/crypto/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace platform::crypto {
namespace {

// EVP only fails on allocation failure or a broken library; neither is recoverable here.
void Check(int ok) {
  if (ok != 1) {
    std::fputs("MD5: OpenSSL EVP call failed\n", stderr);
    std::abort();
  }
}

}  // namespace

struct Md5Context::State {
  EVP_MD_CTX* ctx = nullptr;
};

Md5Context::Md5Context() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx) Check(0);
  Check(EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr));
}

Md5Context::~Md5Context() { EVP_MD_CTX_free(state_->ctx); }

void Md5Context::Update(const void* data, size_t size) {
  // Empty input returns before EVP, so data may be null when size is 0.
  if (size == 0) return;
  Check(EVP_DigestUpdate(state_->ctx, data, size));
}

Md5Digest Md5Context::Final() {
  Md5Digest digest{};
  unsigned int length = 0;
  // length is not checked; digest receives MD5's 16 bytes.
  Check(EVP_DigestFinal_ex(state_->ctx, digest.data(), &length));
  // Re-initialising here lets the same context hash a new message right away.
  Check(EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr));
  return digest;
}

Md5Digest Md5(const void* data, size_t size) {
  Md5Context context;
  context.Update(data, size);
  return context.Final();
}

Md5Digest Md5(std::string_view data) { return Md5(data.data(), data.size()); }

std::string Md5Hex(const Md5Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    // High nibble first: the byte 0x9a gives "9a".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace platform::crypto
