// Random byte runs through the packet reassembler, cut into reads of varying sizes. Every
// packet handed over must be a whole, well-formed packet inside the buffer; a rejected run
// must leave nothing held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "player/net/packet_reassembler.h"

namespace {

void Check(const uint8_t* packet, int length, void*) {
  if (length < static_cast<int>(kMediaPacketHeaderSize) ||
      length > static_cast<int>(PacketReassembler::kBufferSize) ||
      LoadLe32(packet) != kMediaPacketMagic ||
      LoadLe32(packet + 16) != static_cast<uint32_t>(length) - kMediaPacketHeaderSize) {
    std::abort();
  }
  // Touch the last byte: it must lie inside the buffer.
  volatile uint8_t last = packet[length - 1];
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto reassembler = std::make_unique<PacketReassembler>();
  reassembler->Reset();
  if (size < 2) return 0;
  // The first two bytes choose the read size, so runs are cut at many different places.
  const size_t read_size = 1 + ((size_t{data[0]} << 8 | data[1]) % 9000);
  data += 2;
  size -= 2;
  while (size > 0) {
    size_t n = read_size < size ? read_size : size;
    if (n > reassembler->WritableBytes()) n = reassembler->WritableBytes();
    if (n == 0) std::abort();  // a held partial packet must never fill the buffer
    for (size_t i = 0; i < n; ++i) reassembler->WritePointer()[i] = data[i];
    if (!reassembler->Commit(n, Check, nullptr)) {
      if (reassembler->held() != 0) std::abort();
      return 0;
    }
    data += n;
    size -= n;
  }
  return 0;
}
