// ima_adpcm.cpp
#include "player/media/ima_adpcm.h"

#include <algorithm>

namespace {

// Indexed by encIndex or decIndex, which ClampIndex keeps within 0..88.
constexpr int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by code magnitude 0..7: codes 0 to 3 step the index down by one, codes 4 to 7 step it
// up.
constexpr int32_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int32_t ClampSample(int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); }
int32_t ClampIndex(int32_t v) { return std::clamp<int32_t>(v, 0, 88); }

}  // namespace

void ImaAdpcmCodec::encode(const int16_t* pcm, size_t length, uint8_t* out) {
  encPredictor = 0;
  encIndex = 0;
  const size_t samples = length / 2;
  for (size_t i = 0; i < samples; ++i) {
    int32_t diff = int32_t{pcm[i]} - encPredictor;
    int32_t sign = 0;
    if (diff < 0) {
      sign = 8;
      diff = -diff;
    }
    const int32_t step = kStepTable[encIndex];
    // For the second sample of {0, 1000}: step 7, code = min(4000 / 7, 7) = 7, and delta = 49 / 4
    // + 0 = 12. The predictor becomes 12 and the index becomes 8, giving the byte 0x07.
    const int32_t code = std::min<int32_t>((4 * diff) / step, 7);
    // This is the same reconstruction decode uses, so the encoder's predictor tracks the
    // decoder's.
    const int32_t delta = (step * code) / 4 + step / 8;
    encPredictor = ClampSample(sign ? encPredictor - delta : encPredictor + delta);
    encIndex = ClampIndex(encIndex + kIndexAdjust[code]);
    const uint8_t nibble = static_cast<uint8_t>(sign | code);
    // An even sample writes the high nibble and clears the low one. An odd sample ORs into the low
    // nibble and keeps the high one.
    if (i % 2 == 0) {
      out[i / 2] = static_cast<uint8_t>(nibble << 4);
    } else {
      out[i / 2] = static_cast<uint8_t>((out[i / 2] & 0xF0) | nibble);
    }
  }
}

void ImaAdpcmCodec::decode(const uint8_t* adpcm, size_t count, int16_t* out) {
  decPredictor = 0;
  decIndex = 0;
  for (size_t i = 0; i < 2 * count; ++i) {
    const uint8_t byte = adpcm[i / 2];
    const int32_t nibble = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    const int32_t step = kStepTable[decIndex];
    int32_t delta = (step * (nibble & 7)) / 4 + step / 8;
    // Bit 3 is the sign, so nibble 0xF applies -delta.
    if (nibble & 8) delta = -delta;
    decPredictor = ClampSample(decPredictor + delta);
    out[i] = static_cast<int16_t>(decPredictor);
    decIndex = ClampIndex(decIndex + kIndexAdjust[nibble & 7]);
  }
}
