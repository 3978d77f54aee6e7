// packet_reassembler.h
//
// Cuts a byte stream into media packets inside one fixed 131072-byte buffer. The owner reads
// from its socket straight into WritePointer(), then calls Commit(): every whole packet held is
// handed to the callback in place, in order, and only the bytes of a trailing partial packet
// are moved to the buffer start, once per commit. Nothing is allocated after construction.
//
// A header whose magic is wrong, or whose payload would not fit the buffer with its header,
// makes Commit() fail and drops everything held; the owner then closes the connection.
//
// Not thread-safe: one reader thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/net/media_packet.h"

class PacketReassembler {
 public:
  static constexpr size_t kBufferSize = 131072;
  static constexpr uint32_t kMaxPayload = kBufferSize - kMediaPacketHeaderSize;  // 131040

  // One whole packet, header first; `packet` is valid only during the call.
  using PacketCallback = void (*)(const uint8_t* packet, int length, void* user);

  // Where the next read goes, and how many bytes fit there. WritableBytes() is never 0
  // between commits: a partial packet held is always shorter than the buffer.
  uint8_t* WritePointer() { return buffer_ + fill_; }
  size_t WritableBytes() const { return kBufferSize - fill_; }

  // Takes `count` bytes just written at WritePointer() and delivers every whole packet to
  // `callback` (may be null). False on a bad header: the held bytes are discarded.
  bool Commit(size_t count, PacketCallback callback, void* user);

  // Copies `size` bytes in, as many reads as the buffer needs, committing each. Stops at the
  // first bad header and returns false.
  bool Feed(const uint8_t* data, size_t size, PacketCallback callback, void* user);

  void Reset() { fill_ = 0; }
  size_t held() const { return fill_; }
  // Bytes moved down to the buffer start since construction (the cost of partial packets).
  uint64_t bytes_moved() const { return bytes_moved_; }

 private:
  size_t fill_ = 0;
  uint64_t bytes_moved_ = 0;
  alignas(64) uint8_t buffer_[kBufferSize];
};
