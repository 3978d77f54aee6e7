// A 16 MB package to a simulated CTP camera on loopback, the waits for the camera on a fake
// clock: what is left is the round trips, one per 1,400-byte chunk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/sim_clock.h"
#include "testing/pk2_builder.h"
#include "wizard/camera/socket_thread.h"

namespace {

// Each iteration runs a whole UpgradeOverCtp against the simulator's CTP camera. The package is
// written before the timed loop and removed after it.
void BM_Upload16MB(benchmark::State& state) {
  constexpr size_t kSize = 16 * 1024 * 1024;
  std::string data(kSize, '\0');
  // The byte pattern changes with position and with each 4 KB block, so chunks differ from one
  // another.
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 31 + (i >> 12));
  // The process id in the name keeps concurrent runs from sharing one temporary file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("upload_bench_" + std::to_string(getpid()) + ".pk2"))
                               .string();
  std::ofstream(file, std::ios::binary) << fakes::Pk2Builder().File("rootfs.img", data).Build();

  camera_sim::SimOptions options;
  options.cameras = 3;
  // Port 0 for every protocol lets the simulator take free ports; the one used is read back from
  // the camera's record.
  options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
  camera_sim::CameraSim sim(options);
  std::string error;
  if (!sim.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const uint16_t port = sim.Cameras()[2].http_port;
  for (auto _ : state) {
    // A fresh fake clock per iteration takes the upload's long sleeps, so they cost no real time.
    camera_sim::SimClock clock(&sim);
    std::string fail;
    if (!UpgradeOverCtp(file, "127.0.0.1", port, "admin", "", fail, clock)) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  sim.Stop();
  std::filesystem::remove(file);
  // 16,777,216 bytes in 1,400-byte chunks, rounded up: 11,983 full chunks and one of 1,016, so
  // 11,984.
  const double chunks = static_cast<double>((kSize + 1399) / 1400);
  state.counters["chunks"] = chunks;
  // kIsRate divides by the elapsed time and kInvert turns the rate over, so per_chunk is seconds
  // per chunk across all iterations.
  state.counters["per_chunk"] =
      benchmark::Counter(chunks * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Three fixed iterations, timed in real time, since the upload mostly waits on sockets rather than
// the CPU.
BENCHMARK(BM_Upload16MB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
