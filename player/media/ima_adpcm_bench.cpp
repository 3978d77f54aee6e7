// ima_adpcm_bench.cpp
//
// The codec runs for every audio block on the receive and capture threads (about 8 blocks a
// second each way); these measure one camera block decoded and one talk block encoded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/media/ima_adpcm.h"

namespace {

std::vector<int16_t> Tone(size_t n) {
  std::vector<int16_t> pcm(n);
  for (size_t i = 0; i < n; ++i) {
    pcm[i] =
        static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 8000));
  }
  return pcm;
}

void BM_DecodeCameraBlock(benchmark::State& state) {
  const std::vector<int16_t> pcm = Tone(1024);
  ImaAdpcmCodec codec{};
  uint8_t block[512];
  codec.encode(pcm.data(), 2048, block);
  int16_t out[1024];
  for (auto _ : state) {
    codec.decode(block, sizeof(block), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_DecodeCameraBlock);

void BM_EncodeTalkBlock(benchmark::State& state) {
  const std::vector<int16_t> pcm = Tone(512);
  ImaAdpcmCodec codec{};
  uint8_t block[256];
  for (auto _ : state) {
    codec.encode(pcm.data(), 1024, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_EncodeTalkBlock);

}  // namespace
