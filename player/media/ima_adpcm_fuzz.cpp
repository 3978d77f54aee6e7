// ima_adpcm_fuzz.cpp
//
// Camera audio payloads are outside bytes: decoding any of them, and encoding any PCM, stays
// inside the buffers the callers size with ImaAdpcmEncodedSize and two samples a byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/media/ima_adpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImaAdpcmCodec codec{};
  std::vector<int16_t> pcm(size * 2);
  codec.decode(data, size, pcm.data());

  std::vector<int16_t> samples(size / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  std::vector<uint8_t> adpcm(ImaAdpcmEncodedSize(size));
  codec.encode(samples.data(), size, adpcm.data());

  // Decoding is a pure function of the block.
  std::vector<int16_t> again(size * 2);
  codec.decode(data, size, again.data());
  if (again != pcm) std::abort();
  return 0;
}
