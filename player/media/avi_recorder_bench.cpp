// Throughput of recording: video frames go to the file without copying, audio one chunk per
// block. Files roll over at the 100 MB minimum and are removed at once to keep the disk free.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "player/media/avi_recorder.h"

namespace {

// Every field is zeroed first, so each strncpy, which copies at most one byte less than the field,
// leaves the field ending in a zero, and size, time and reserve are left at zero for the recorder
// to raise to its minimums.
RecordParam Param(const std::string& path) {
  RecordParam p;
  std::memset(&p, 0, sizeof p);
  std::strncpy(p.path, path.c_str(), sizeof p.path - 1);
  std::strncpy(p.name, "bench", sizeof p.name - 1);
  return p;
}

// 2^40 bytes, which is 1 TiB, reported free for any path, so the disk reserve never refuses a
// frame and only the size or time limit ends a file.
FreeSpaceProvider Plenty() {
  return [](const std::string&) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
}

// The path is read before stop because FilePath is empty once the file is closed, and the full
// file is deleted so the disk only ever holds the file being written.
void Restart(AviRecorder& recorder, const RecordParam& param) {
  const std::string done = recorder.FilePath();
  recorder.stop();
  std::filesystem::remove(done);
  recorder.start(param, 720, 1280, 0);
}

// With 512 KiB frames the 100 MB minimum is reached after 200 frames; with 4 KiB frames the time
// limit comes first, after 300000 / 40 = 7500 frames.
void BM_WriteVideo(benchmark::State& state) {
  avi_test::TempDir dir;
  platform::os::FakeClock clock;
  AviRecorder recorder(clock, Plenty());
  const RecordParam param = Param(dir.path());
  recorder.start(param, 720, 1280, 0);
  std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x41);
  for (auto _ : state) {
    // A refused frame is not written again after the restart, and the restart's cost is counted in
    // the timed loop.
    if (recorder.writeVideo(frame.data(), static_cast<int>(frame.size())) == 0) {
      Restart(recorder, param);
    }
    clock.Advance(40);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  recorder.stop();
}
BENCHMARK(BM_WriteVideo)->Arg(4 << 10)->Arg(64 << 10)->Arg(512 << 10);

void BM_WriteAudio(benchmark::State& state) {
  avi_test::TempDir dir;
  platform::os::FakeClock clock;
  AviRecorder recorder(clock, Plenty());
  const RecordParam param = Param(dir.path());
  recorder.start(param, 720, 1280, 0);
  std::vector<int16_t> block(AviRecorder::kAudioBlockSamples, 100);
  for (auto _ : state) {
    if (recorder.writeAudio(block.data()) == 0) Restart(recorder, param);
    // Each block is 1024 samples, 128 ms at 8000 Hz, so every second holds 7 or 8 blocks and no
    // silent padding is written.
    clock.Advance(128);
  }
  // Each block is 1024 16-bit samples, which is 2048 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
  recorder.stop();
}
BENCHMARK(BM_WriteAudio);

}  // namespace
