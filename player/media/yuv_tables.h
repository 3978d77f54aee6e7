// yuv_tables.h
//
// Lookup tables of the renderer's YUV 4:2:0 to RGB conversion: the BT.601 factors 1.164, 1.596,
// 0.813, 0.392 and 2.017 in 16.16 fixed point, and a clipping array indexed with
// (sum >> 16) + 384, so the conversion needs no multiplication and no branch per pixel.
//
// One instance, built on first use; read-only afterwards, so any thread may read it.
#pragma once

#include <array>
#include <cstdint>

struct YuvTables {
  std::array<int32_t, 256> tY;     // 76309 * (i - 16)
  std::array<int32_t, 256> tR;     // 104597 * (i - 128)
  std::array<int32_t, 256> tG1;    // 53279 * (i - 128)
  std::array<int32_t, 256> tG2;    // 25675 * (i - 128)
  std::array<int32_t, 256> tB;     // 132201 * (i - 128)
  std::array<uint8_t, 1024> clip;  // 384 zeros, 0..255, 384 bytes of 255

  static constexpr int kClipOffset = 384;

  // Clamps a 16.16 sum to a byte, by the table.
  uint8_t Clip(int32_t sum) const { return clip[(sum >> 16) + kClipOffset]; }

  // The shared tables.
  static const YuvTables& Get();
};
