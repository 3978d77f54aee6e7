/*
 * Reads the four-part version from a file's ELF version note without loading the file.
 * FileVersionText reads at most kMaxFileBytes and hands the bytes to ElfVersionText.
 * ElfVersionText checks the ELF identity, takes the 32- or 64-bit layout and the byte order from
 * it, then walks the section header table. For each SHT_NOTE section that lies inside the bytes,
 * FromNotes walks its notes, and the first version note found wins. Reader does every multi-byte
 * read in the file's byte order.
 */
#include "wizard/router/file_version.h"

#include <cstdint>
#include <cstring>

#include "platform/os/paths.h"
#include "wizard/router/router_plugin_abi.h"

namespace {

// A plug-in is a few hundred kilobytes; a larger file is not read whole.
constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;

// Bounded reads in the file's byte order.
class Reader {
 public:
  Reader(std::string_view bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}
  bool Fits(uint64_t offset, uint64_t size) const {
    // The check is written as size <= size - offset after offset <= size, so a huge offset or size
    // cannot wrap the sum and pass.
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  uint64_t U(uint64_t offset, int width) const {  // caller checked Fits
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      // For example, bytes 01 02 read with width 2 give 0x0102 when big-endian and 0x0201 when
      // little-endian.
      const uint8_t b = static_cast<uint8_t>(bytes_[offset + (big_ ? i : width - 1 - i)]);
      v = (v << 8) | b;
    }
    return v;
  }
  std::string_view Slice(uint64_t offset, uint64_t size) const {
    return bytes_.substr(offset, size);
  }

 private:
  std::string_view bytes_;
  bool big_;
};

// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8; note names and descriptors are padded
// this way.
uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Looks through one note area for the version note.
std::string FromNotes(const Reader& r, uint64_t offset, uint64_t size) {
  uint64_t at = offset;
  const uint64_t end = offset + size;
  while (end - at >= 12) {
    const uint64_t namesz = r.U(at, 4);
    const uint64_t descsz = r.U(at + 4, 4);
    const uint64_t type = r.U(at + 8, 4);
    const uint64_t name_at = at + 12;
    const uint64_t desc_at = name_at + Align4(namesz);
    const uint64_t next = desc_at + Align4(descsz);
    // next <= at catches a wrap-around of the sums, and next > end catches a note that runs past
    // its section.
    if (next > end || next <= at) return "";
    if (namesz == 8 && descsz == 8 && type == kRouterVersionNoteType &&
        r.Slice(name_at, 8) == std::string_view("Quorvin\0", 8)) {
      std::string text;
      for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        text += std::to_string(r.U(desc_at + 2 * i, 2));
      }
      return text;
    }
    at = next;
  }
  return "";
}

}  // namespace

std::string ElfVersionText(std::string_view bytes) {
  if (bytes.size() < 52 || bytes.substr(0, 4) !=
                               "\x7F"
                               "ELF")
    return "";
  const uint8_t elf_class = static_cast<uint8_t>(bytes[4]);
  const uint8_t data = static_cast<uint8_t>(bytes[5]);
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return "";
  const bool is64 = elf_class == 2;
  const Reader r(bytes, data == 2);
  if (is64 && !r.Fits(0, 64)) return "";
  const uint64_t shoff = is64 ? r.U(0x28, 8) : r.U(0x20, 4);
  const uint64_t shentsize = r.U(is64 ? 0x3A : 0x2E, 2);
  const uint64_t shnum = r.U(is64 ? 0x3C : 0x30, 2);
  const uint64_t min_entry = is64 ? 64 : 40;
  if (shnum == 0 || shentsize < min_entry) return "";
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t h = shoff + i * shentsize;
    // h < shoff catches a wrap of i * shentsize.
    if (h < shoff || !r.Fits(h, min_entry)) return "";
    const uint64_t type = r.U(h + 4, 4);
    if (type != 7) continue;  // SHT_NOTE
    const uint64_t offset = is64 ? r.U(h + 0x18, 8) : r.U(h + 0x10, 4);
    const uint64_t size = is64 ? r.U(h + 0x20, 8) : r.U(h + 0x14, 4);
    if (!r.Fits(offset, size)) continue;
    std::string text = FromNotes(r, offset, size);
    if (!text.empty()) return text;
  }
  return "";
}

std::string FileVersionText(const std::string& file) {
  std::optional<std::string> bytes = platform::os::ReadFileBytes(file, kMaxFileBytes);
  if (!bytes) return "";
  return ElfVersionText(*bytes);
}
