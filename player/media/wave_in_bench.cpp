// wave_in_bench.cpp
//
// Talk blocks delivered per second of real capture on SDL's dummy driver, which records
// silence in real time: one 256-byte block per 64 ms, so 15 or 16 a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "player/media/wave_in.h"

namespace {

int CountBlock(const uint8_t*, int length, void* user) {
  if (length == 256) ++*static_cast<std::atomic<int>*>(user);
  return 0;
}

void BM_TalkBlocksPerSecond(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (auto _ : state) {
    std::atomic<int> blocks{0};
    CWaveIn in;
    if (in.begin(&CountBlock, &blocks) != 1 || in.startCapture() != 1) {
      state.SkipWithError("no capture device");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    in.shutdown();
    state.counters["blocks_per_second"] = blocks.load();
  }
}
BENCHMARK(BM_TalkBlocksPerSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
