// ima_adpcm.h
//
// The cameras' 4-bit IMA ADPCM at 8000 Hz mono, converted to and from signed 16-bit PCM. It uses
// the IMA step and index tables but quantises and reconstructs with its own integer rounding
// (cameras depend on it, so it is not the common IMA formula). A block is a plain run of codes,
// two per byte, the earlier sample in the high nibble; there is no block header, and both
// directions start from predictor 0 and index 0 on every call, so each block stands alone.
//
// The record is plain data; its owner zeroes it. One record per thread: encode touches only the
// encoder half and decode only the decoder half. Neither allocates.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImaAdpcmCodec {
  int32_t encPredictor = 0;
  int32_t encIndex = 0;
  int32_t decPredictor = 0;
  int32_t decIndex = 0;

  // Encodes `length` / 2 samples from `pcm` into `out`: length / 4 bytes, one more when the
  // sample count is odd (that byte then holds only its high nibble). `out` need not be cleared.
  void encode(const int16_t* pcm, size_t length, uint8_t* out);

  // Decodes `count` ADPCM bytes into 2 × count samples in `out`.
  void decode(const uint8_t* adpcm, size_t count, int16_t* out);
};

static_assert(sizeof(ImaAdpcmCodec) == 16, "four 32-bit integers");

// Bytes an encoded block takes for `pcm_bytes` bytes of 16-bit PCM.
constexpr size_t ImaAdpcmEncodedSize(size_t pcm_bytes) { return (pcm_bytes / 2 + 1) / 2; }
