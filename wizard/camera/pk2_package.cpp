/*
 * Parses and checks a whole package in one pass, then keeps the checked bytes together with an
 * index of its entries. Read walks the entries from offset 28 and checks every length against the
 * bytes that remain before using any offset. For FILE and CMD entries it compares the MD5 of the
 * unscrambled content with the digest stored in the entry header. The first failure stops the walk
 * and records its cause. Load only adds reading the file, and Unscrambled later serves pieces of
 * an entry's data from the kept bytes.
 */
#include "wizard/camera/pk2_package.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/crypto/md5.h"

namespace {

int32_t Le32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // Builds the value from the highest byte down: bytes 01 00 00 00 give 1, and four 0xFF bytes
  // read as -1 after the cast.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(v);
}

// The bytes an upload message for a command of `size` bytes takes.
size_t CommandMessageSize(size_t size) {
  // For a 2038-byte command this is 4 for "CMD ", 4 digits, 2 for CR LF and 2038, which makes
  // 2048: the largest size that still fits kPk2SendBuffer.
  return std::strlen("CMD ") + std::to_string(size).size() + 2 + size;
}

}  // namespace

void Pk2Scramble(uint8_t* data, size_t size, size_t key_position) {
  // The key index wraps every 8 bytes, so a piece starting at key_position 7 begins with the last
  // key byte. XORing twice restores the input.
  for (size_t k = 0; k < size; ++k) data[k] ^= kPk2Key[(key_position + k) % kPk2Key.size()];
}

void Pk2Scramble(std::string& data, size_t key_position) {
  Pk2Scramble(reinterpret_cast<uint8_t*>(data.data()), data.size(), key_position);
}

bool HasPk2Magic(std::string_view header) {
  return header.size() >= kPk2HeaderSize && header.substr(0, 4) == std::string_view("PK2\0", 4);
}

const char* Pk2ErrorText(Pk2Error error) {
  switch (error) {
    case Pk2Error::kNone:
      return "no error";
    case Pk2Error::kNoFile:
      return "the file cannot be read";
    case Pk2Error::kShort:
      return "shorter than a package header";
    case Pk2Error::kMagic:
      return "no package magic";
    case Pk2Error::kCount:
      return "negative entry count";
    case Pk2Error::kEntryHeader:
      return "an entry header runs past the end";
    case Pk2Error::kLength:
      return "a payload length is negative or runs past the end";
    case Pk2Error::kFileLayout:
      return "a file entry's lengths do not add up";
    case Pk2Error::kName:
      return "a file name length is outside 0 to 255";
    case Pk2Error::kCommandSize:
      return "a command does not fit one message";
    case Pk2Error::kDigest:
      return "an entry does not match its digest";
  }
  return "?";
}

std::optional<Pk2Package> Pk2Package::Read(std::string bytes, Pk2Error* error) {
  Pk2Error dummy;
  // Refusal reasons go to a local when the caller passes no pointer, so the code below can always
  // write to why.
  Pk2Error& why = error ? *error : dummy;
  why = Pk2Error::kNone;
  const auto fail = [&why](Pk2Error e) {
    why = e;
    return std::nullopt;
  };
  if (bytes.size() < kPk2HeaderSize) return fail(Pk2Error::kShort);
  if (!HasPk2Magic(bytes)) return fail(Pk2Error::kMagic);
  const int32_t count = Le32At(bytes, 24);
  if (count < 0) return fail(Pk2Error::kCount);

  Pk2Package package;
  size_t pos = kPk2HeaderSize;
  for (int32_t i = 0; i < count; ++i) {
    // Written as a subtraction from the size so it cannot overflow; pos never passes the size,
    // because each payload was checked to fit before pos moved past it.
    if (bytes.size() - pos < kPk2EntryHeaderSize) return fail(Pk2Error::kEntryHeader);
    Pk2Entry entry;
    entry.tag_text = bytes.substr(pos, 4);
    const int32_t length = Le32At(bytes, pos + 20);
    pos += kPk2EntryHeaderSize;
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - pos) {
      return fail(Pk2Error::kLength);
    }
    entry.payload_offset = pos;
    entry.payload_length = static_cast<size_t>(length);
    // The digest sits 4 bytes into the 24-byte entry header, which is 20 bytes before the payload
    // that pos now points at.
    const std::string_view digest(bytes.data() + pos - 20, 16);

    if (entry.tag_text == "FILE") {
      entry.tag = Pk2Tag::kFile;
      if (entry.payload_length < 8) return fail(Pk2Error::kFileLayout);
      const int32_t name_length = Le32At(bytes, pos);
      if (name_length < 0 || static_cast<size_t>(name_length) > kPk2MaxName) {
        return fail(Pk2Error::kName);
      }
      const size_t n = static_cast<size_t>(name_length);
      // The 8 bytes are the name-length and data-size fields around the name, so a one-byte name
      // needs at least 9 payload bytes.
      if (n + 8 > entry.payload_length) return fail(Pk2Error::kFileLayout);
      const int32_t data_size = Le32At(bytes, pos + 4 + n);
      // Exact equality: a FILE payload may hold nothing after its data.
      if (data_size < 0 || n + static_cast<size_t>(data_size) + 8 != entry.payload_length) {
        return fail(Pk2Error::kFileLayout);
      }
      entry.name = bytes.substr(pos + 4, n);
      entry.data_offset = pos + 8 + n;
      entry.data_size = static_cast<size_t>(data_size);
      // The digest covers the lengths and the name as stored, then the plain data.
      platform::crypto::Md5Context md5;
      md5.Update(bytes.data() + pos, 8 + n);
      std::string plain = bytes.substr(entry.data_offset, entry.data_size);
      Pk2Scramble(plain);
      md5.Update(plain.data(), plain.size());
      const auto sum = md5.Final();
      if (std::memcmp(sum.data(), digest.data(), 16) != 0) return fail(Pk2Error::kDigest);
    } else if (entry.tag_text == "CMD ") {
      entry.tag = Pk2Tag::kCommand;
      if (CommandMessageSize(entry.payload_length) > kPk2SendBuffer) {
        return fail(Pk2Error::kCommandSize);
      }
      entry.data_offset = pos;
      entry.data_size = entry.payload_length;
      std::string plain = bytes.substr(pos, entry.payload_length);
      Pk2Scramble(plain);
      const auto sum = platform::crypto::Md5(plain);
      if (std::memcmp(sum.data(), digest.data(), 16) != 0) return fail(Pk2Error::kDigest);
    }
    // Entries of any other tag keep kOther and zero data fields, but are still stepped over by
    // their payload length.
    pos += entry.payload_length;
    package.entries_.push_back(std::move(entry));
  }
  package.bytes_ = std::move(bytes);
  return package;
}

std::optional<Pk2Package> Pk2Package::Load(const std::string& path, Pk2Error* error) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only a stream that could not be opened or read is refused here; a readable empty file goes on
  // to Read and is refused there as kShort.
  if (!in && !in.eof()) {
    if (error) *error = Pk2Error::kNoFile;
    return std::nullopt;
  }
  return Read(std::move(bytes), error);
}

std::string Pk2Package::Unscrambled(const Pk2Entry& entry, size_t offset, size_t size) const {
  // An offset past the end gives an empty string. The size is then clipped to the data that
  // remains: offset 1400 with size 1400 yields 1400 bytes from 3000 bytes of data, but 600 from
  // 2000.
  if (offset > entry.data_size) return {};
  if (size > entry.data_size - offset) size = entry.data_size - offset;
  std::string out = bytes_.substr(entry.data_offset + offset, size);
  // The key position is the offset within the data, which matches because the data was scrambled
  // from key position 0.
  Pk2Scramble(out, offset);
  return out;
}
