// pk2_package.h
//
// Firmware packages of the kind-5 cameras (".pk2"). A package is a 28-byte header ("PK2", a
// zero byte, 20 bytes of no use here, the entry count) followed by its entries back to back:
// each a 24-byte header (a 4-character tag, the MD5 digest of its content, the payload length)
// and its payload. A "FILE" entry carries a file that the camera stores (name length, name,
// data size, data); a "CMD " entry a command that the camera runs; entries of any other tag are
// skipped. File data and commands are stored scrambled with the package key. Integers are
// 32-bit little-endian, signed.
//
// Read checks the whole package before anything is sent: every entry inside the file, no
// negative count or length, names of at most 255 bytes, FILE payloads of exactly name + data +
// 8 bytes, commands that fit one upload message, and the digest of every FILE and CMD entry.
// A package that passes is sent from the bytes that were checked, never read again.
//
// Plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kPk2HeaderSize = 28;
inline constexpr size_t kPk2EntryHeaderSize = 24;
inline constexpr size_t kPk2MaxName = 255;
// One upload message ("CMD " + length + CR LF + the command) fits this send buffer.
inline constexpr size_t kPk2SendBuffer = 2048;
// The package key, in byte order.
inline constexpr std::array<uint8_t, 8> kPk2Key = {0x5C, 0x31, 0xE7, 0x08, 0x9A, 0x4D, 0x62, 0xF3};

// XORs byte k of `data` with key byte (key_position + k) mod 8. Scrambles and unscrambles.
void Pk2Scramble(uint8_t* data, size_t size, size_t key_position = 0);
void Pk2Scramble(std::string& data, size_t key_position = 0);

// True when `header` begins with "PK2" and a zero byte and holds a whole package header.
bool HasPk2Magic(std::string_view header);

enum class Pk2Tag { kFile, kCommand, kOther };

struct Pk2Entry {
  Pk2Tag tag = Pk2Tag::kOther;
  std::string tag_text;  // the four characters as stored
  size_t payload_offset = 0;
  size_t payload_length = 0;
  std::string name;        // FILE: the file name
  size_t data_offset = 0;  // FILE: the scrambled data; CMD: the scrambled command
  size_t data_size = 0;
};

// Why Read refused a package.
enum class Pk2Error {
  kNone,
  kNoFile,       // cannot be opened or read
  kShort,        // fewer than 28 bytes
  kMagic,        // not "PK2" and a zero byte
  kCount,        // a negative entry count
  kEntryHeader,  // an entry header runs past the end
  kLength,       // a negative payload length, or a payload past the end
  kFileLayout,   // a FILE payload that is not name length, name, data size and data
  kName,         // a name length outside 0 to 255
  kCommandSize,  // a command that does not fit one upload message
  kDigest,       // an entry whose content does not match its digest
};
const char* Pk2ErrorText(Pk2Error error);

class Pk2Package {
 public:
  // Checks `bytes` as a package; nothing when it is not a sound one (`error` says why).
  static std::optional<Pk2Package> Read(std::string bytes, Pk2Error* error = nullptr);
  // Reads the file `path` once and checks it as Read does.
  static std::optional<Pk2Package> Load(const std::string& path, Pk2Error* error = nullptr);

  const std::vector<Pk2Entry>& entries() const { return entries_; }
  const std::string& bytes() const { return bytes_; }
  // `size` bytes of `entry`'s data from `offset`, unscrambled (the key runs on from `offset`).
  std::string Unscrambled(const Pk2Entry& entry, size_t offset, size_t size) const;

 private:
  std::string bytes_;
  std::vector<Pk2Entry> entries_;
};
