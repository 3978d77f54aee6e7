// pk2_builder.h
//
// Builds firmware packages (".pk2") for tests, written from the file layout alone: a 28-byte
// header ("PK2", a zero byte, 20 filler bytes, the entry count), then per entry a 24-byte header
// (tag, MD5 digest, payload length) and the payload. FILE payloads are name length, name, data
// size and the scrambled data; CMD payloads the scrambled command. Every field can be made
// wrong on purpose: digests, lengths, the count, a tail cut off.
//
// Plain values; header only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/md5.h"

namespace fakes {

inline constexpr std::array<uint8_t, 8> kTestPk2Key = {0x5C, 0x31, 0xE7, 0x08,
                                                       0x9A, 0x4D, 0x62, 0xF3};

// XORs byte k with key byte k mod 8: scrambling and unscrambling are the same.
inline std::string XorWithPk2Key(std::string bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<char>(static_cast<uint8_t>(bytes[k]) ^ kTestPk2Key[k % 8]);
  }
  return bytes;
}

inline std::string Le32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}

class Pk2Builder {
 public:
  // A file the camera stores: `data` in plain bytes.
  Pk2Builder& File(std::string name, std::string data) {
    entries_.push_back(Entry{"FILE", std::move(name), std::move(data), false, {}, {}, {}});
    return *this;
  }
  // A command the camera runs, in plain bytes.
  Pk2Builder& Command(std::string text) {
    entries_.push_back(Entry{"CMD ", "", std::move(text), false, {}, {}, {}});
    return *this;
  }
  // An entry of another tag, with `payload` as it is stored.
  Pk2Builder& Other(std::string tag, std::string payload) {
    entries_.push_back(Entry{std::move(tag), "", std::move(payload), false, {}, {}, {}});
    return *this;
  }

  // Overrides for the entry added last.
  Pk2Builder& WrongDigest() {
    entries_.back().wrong_digest = true;
    return *this;
  }
  Pk2Builder& NameLength(int32_t n) {
    entries_.back().name_length = n;
    return *this;
  }
  Pk2Builder& DataSize(int32_t m) {
    entries_.back().data_size = m;
    return *this;
  }
  Pk2Builder& PayloadLength(int32_t length) {
    entries_.back().payload_length = length;
    return *this;
  }
  // The header's count (default: the number of entries).
  Pk2Builder& Count(int32_t count) {
    count_ = count;
    return *this;
  }

  std::string Build() const {
    std::string out("PK2\0", 4);
    out += std::string(20, 'x');
    out += Le32(count_ ? *count_ : static_cast<int32_t>(entries_.size()));
    for (const Entry& e : entries_) {
      std::string payload;
      std::string digested;
      if (e.tag == "FILE") {
        const std::string head =
            Le32(e.name_length ? *e.name_length : static_cast<int32_t>(e.name.size())) + e.name +
            Le32(e.data_size ? *e.data_size : static_cast<int32_t>(e.data.size()));
        payload = head + XorWithPk2Key(e.data);
        digested = head + e.data;
      } else if (e.tag == "CMD ") {
        payload = XorWithPk2Key(e.data);
        digested = e.data;
      } else {
        payload = e.data;
        digested = e.data;
      }
      auto digest = platform::crypto::Md5(digested);
      if (e.wrong_digest) digest[0] ^= 0xFF;
      out += e.tag.substr(0, 4);
      out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
      out += Le32(e.payload_length ? *e.payload_length : static_cast<int32_t>(payload.size()));
      out += payload;
    }
    return out;
  }

 private:
  struct Entry {
    std::string tag;
    std::string name;
    std::string data;
    bool wrong_digest = false;
    std::optional<int32_t> name_length;
    std::optional<int32_t> data_size;
    std::optional<int32_t> payload_length;
  };
  std::vector<Entry> entries_;
  std::optional<int32_t> count_;
};

}  // namespace fakes
