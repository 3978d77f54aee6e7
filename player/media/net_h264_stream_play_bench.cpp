// Benchmarks of the H.264 player on a 1080p25 clip made with ffmpeg at start-up:
//   BM_DecodeDraw: decode, convert, one OSD line and present on one thread (frames per second,
//     and CPU seconds spent per second of stream);
//   BM_ReferenceDecoder: the ffmpeg program decoding the same clip on one thread into nothing
//     (CPU seconds per second of stream), the yardstick for the above;
//   BM_Latency: the player fed at the camera's pace with an empty queue, from inputNetFrame to
//     the picture presented (p50, p95 in ms).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/h264_decoder.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/player_bench_util.h"
#include "player/media/player_test_util.h"

namespace {

namespace fs = std::filesystem;
using Packet = std::vector<uint8_t>;
using namespace player_bench;

// 125 frames at 25 fps are 5 seconds of stream, the unit for the CPU ratios below.
constexpr int kWidth = 1920, kHeight = 1080, kFps = 25, kFrames = 125;

// Creates the clip once in a fresh temporary directory. ok is true only when the script succeeds
// and exactly kFrames packets are read back.
struct ClipFiles {
  fs::path dir;
  std::vector<Packet> packets;
  bool ok = false;

  ClipFiles() {
    std::string pattern = (fs::temp_directory_path() / "h264_bench_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    dir = mkdtemp(pattern.data());
    const char* source = std::getenv("ZV_SOURCE_DIR");
    // Without ZV_SOURCE_DIR, the script path is found three directory levels above this source
    // file.
    const std::string script =
        ((source ? fs::path(source)
                 : fs::path(__FILE__).parent_path().parent_path().parent_path()) /
         "testing" / "make_h264_clip.sh")
            .string();
    if (!RunChild({"sh", script, (dir / "clip").string(), std::to_string(kWidth),
                   std::to_string(kHeight), std::to_string(kFrames), std::to_string(kFps)}))
      return;
    // The raw frames are not read by any benchmark; clip.pkt feeds the player and clip.h264 feeds
    // ffmpeg.
    fs::remove(dir / "clip.yuv");
    packets = player_test::ReadPackets(dir / "clip.pkt");
    ok = packets.size() == static_cast<size_t>(kFrames);
  }
  ~ClipFiles() { fs::remove_all(dir); }
};

ClipFiles& Clip() {
  // As a function-local static, the clip is made on first use, shared by all three benchmarks and
  // removed when the program exits.
  static ClipFiles clip;
  return clip;
}

void BM_DecodeDraw(benchmark::State& state) {
  ClipFiles& clip = Clip();
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg with libx264 needed)");
  platform::media::HeadlessVideoWindow window({0, 0, kWidth, kHeight});
  DDrawRenderer renderer;
  renderer.setOsdString(0, OneLine());
  std::vector<uint8_t> picture(CNetH264StreamPlay::kPictureBytes);
  int64_t frames = 0;
  const double cpu_before = ProcessCpuSeconds(RUSAGE_THREAD);
  for (auto _ : state) {
    int handle = 0;
    // A fresh decoder for each pass means every pass starts with no references from the previous
    // one.
    H264_decoder_create(&handle);
    for (const Packet& p : clip.packets) {
      H264DecodeParams params{p.data() + 32,
                              static_cast<int32_t>(p.size() - 32),
                              picture.data(),
                              static_cast<int32_t>(picture.size()),
                              0,
                              0};
      // A packet that yields no picture ends the benchmark instead of counting the frame.
      if (H264_decoder_decode(handle, &params) != kH264Picture)
        return state.SkipWithError("decode failed");
      if (renderer.renderFrame(&window, params.width, params.height, picture.data(),
                               picture.size()))
        renderer.present();
      ++frames;
    }
    H264_decoder_destroy(handle);
  }
  // RUSAGE_THREAD counts only this thread, where all of the decoding and drawing runs.
  const double cpu = ProcessCpuSeconds(RUSAGE_THREAD) - cpu_before;
  state.SetItemsProcessed(frames);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // Worked example: one pass is 125 frames, or 5 seconds of stream; 2 CPU seconds spent over that
  // pass give 0.4.
  state.counters["cpu_s_per_stream_s"] = cpu / (static_cast<double>(frames) / kFps);
}
BENCHMARK(BM_DecodeDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceDecoder(benchmark::State& state) {
  ClipFiles& clip = Clip();
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg with libx264 needed)");
  int64_t runs = 0;
  // RUSAGE_CHILDREN counts terminated children that were waited for, so it measures ffmpeg's work
  // and not this process's.
  const double cpu_before = ProcessCpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!RunChild({"ffmpeg", "-v", "error", "-threads", "1", "-i",
                   (clip.dir / "clip.h264").string(), "-f", "null", "-"}))
      return state.SkipWithError("ffmpeg failed");
    ++runs;
  }
  const double cpu = ProcessCpuSeconds(RUSAGE_CHILDREN) - cpu_before;
  // With the 3 fixed iterations this is 3 x 125 / 25 = 15 seconds of stream.
  state.counters["cpu_s_per_stream_s"] = cpu / (static_cast<double>(runs) * kFrames / kFps);
}
BENCHMARK(BM_ReferenceDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Latency(benchmark::State& state) {
  ClipFiles& clip = Clip();
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg with libx264 needed)");
  MeasureLatency<CNetH264StreamPlay>(state, clip.packets, kWidth, kHeight, kFps);
}
BENCHMARK(BM_Latency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
