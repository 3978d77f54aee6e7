/*
 * Commit walks the buffer from its start, checks each header's magic and its payload length at
 * byte 16, and hands every whole packet over in place; any trailing partial bytes are then moved
 * down once. Feed is a copying loop over Commit for data that was not read into WritePointer().
 */
#include "player/net/packet_reassembler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

bool PacketReassembler::Commit(size_t count, PacketCallback callback, void* user) {
  assert(count <= WritableBytes());
  fill_ += count;
  size_t start = 0;
  while (fill_ - start >= kMediaPacketHeaderSize) {
    const uint8_t* header = buffer_ + start;
    const uint32_t length = LoadLe32(header + 16);
    // The length is checked against kMaxPayload before the header size is added, so a length such
    // as 0xFFFFFFFF is refused at once instead of waiting for bytes the buffer can never hold.
    if (LoadLe32(header) != kMediaPacketMagic || length > kMaxPayload) {
      fill_ = 0;
      return false;
    }
    const size_t total = kMediaPacketHeaderSize + length;
    if (fill_ - start < total) break;
    if (callback) callback(header, static_cast<int>(total), user);
    start += total;
  }
  if (start > 0) {
    // One move per read, not per packet: the packets before it were handed over in place.
    const size_t rest = fill_ - start;
    if (rest > 0) std::memmove(buffer_, buffer_ + start, rest);
    bytes_moved_ += rest;
    fill_ = rest;
  }
  return true;
}

bool PacketReassembler::Feed(const uint8_t* data, size_t size, PacketCallback callback,
                             void* user) {
  while (size > 0) {
    // WritableBytes() is never 0 here because a held partial packet is shorter than the buffer, so
    // each pass copies at least one byte.
    const size_t n = std::min(size, WritableBytes());
    std::memcpy(WritePointer(), data, n);
    if (!Commit(n, callback, user)) return false;
    data += n;
    size -= n;
  }
  return true;
}
