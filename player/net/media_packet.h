// media_packet.h
//
// The framing of everything a camera streams to the player and the player sends back: a
// 32-byte little-endian header, then `length` payload bytes. The header is read and written
// byte by byte, so the layout holds whatever the host's byte order and alignment.
#pragma once

#include <cstddef>
#include <cstdint>

// The header as it lies on the wire (offsets in the comments).
struct MediaPacketHeader {
  uint32_t magic;         // 0: kMediaPacketMagic
  uint8_t type;           // 4: one of the MediaPacketType values
  uint8_t reserved1;      // 5
  uint16_t reserved2;     // 6: the talk sender writes 0
  uint32_t tick;          // 8: the sender's millisecond tick
  uint32_t sequence;      // 12: the sender's running packet number
  uint32_t length;        // 16: payload bytes behind the header
  uint8_t reserved3[12];  // 20
};
static_assert(sizeof(MediaPacketHeader) == 32, "the header is 32 bytes on the wire");
static_assert(offsetof(MediaPacketHeader, type) == 4);
static_assert(offsetof(MediaPacketHeader, tick) == 8);
static_assert(offsetof(MediaPacketHeader, sequence) == 12);
static_assert(offsetof(MediaPacketHeader, length) == 16);
static_assert(offsetof(MediaPacketHeader, reserved3) == 20);

inline constexpr uint32_t kMediaPacketMagic = 0xA815AA55;  // bytes 55 AA 15 A8
inline constexpr size_t kMediaPacketHeaderSize = 32;

// Packet types (header byte 4).
enum MediaPacketType : uint8_t {
  kPacketH264KeyFrame = 0,
  kPacketH264Frame = 1,
  kPacketJpeg = 3,
  kPacketAudio = 6,  // 512 bytes of ADPCM, 1024 samples at 8000 Hz
  kPacketTalk = 8,   // talk audio sent to the camera
  kPacketMotionAlarmBegin = 0x20,
  kPacketGpioAlarmBegin = 0x21,
  kPacketMotionAlarmEnd = 0x22,
  kPacketGpioAlarmEnd = 0x23,
  kPacketStatusAuthRefused = 200,
  kPacketStatusMaxConnections = 201,
  kPacketStatusRequestError = 202,
  kPacketStatusVideoLoss = 203,
};

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads the header at `p` (at least 32 bytes).
inline MediaPacketHeader LoadMediaPacketHeader(const uint8_t* p) {
  MediaPacketHeader h{};
  h.magic = LoadLe32(p);
  h.type = p[4];
  h.reserved1 = p[5];
  h.reserved2 = static_cast<uint16_t>(p[6] | p[7] << 8);
  h.tick = LoadLe32(p + 8);
  h.sequence = LoadLe32(p + 12);
  h.length = LoadLe32(p + 16);
  for (int i = 0; i < 12; ++i) h.reserved3[i] = p[20 + i];
  return h;
}

// Reads the header of a packet handed in from outside: false unless `length` holds at least a
// header, is at most `max_length` and holds the payload the header claims (the header's length
// is trusted nowhere beyond the bytes actually handed in).
inline bool LoadCheckedMediaPacket(const uint8_t* packet, int length, int max_length,
                                   MediaPacketHeader* header) {
  if (packet == nullptr || length < static_cast<int>(kMediaPacketHeaderSize) ||
      length > max_length) {
    return false;
  }
  *header = LoadMediaPacketHeader(packet);
  return header->length <= static_cast<uint32_t>(length) - kMediaPacketHeaderSize;
}

// Writes `h` to `p` (32 bytes).
inline void StoreMediaPacketHeader(const MediaPacketHeader& h, uint8_t* p) {
  StoreLe32(p, h.magic);
  p[4] = h.type;
  p[5] = h.reserved1;
  p[6] = static_cast<uint8_t>(h.reserved2);
  p[7] = static_cast<uint8_t>(h.reserved2 >> 8);
  StoreLe32(p + 8, h.tick);
  StoreLe32(p + 12, h.sequence);
  StoreLe32(p + 16, h.length);
  for (int i = 0; i < 12; ++i) p[20 + i] = h.reserved3[i];
}
