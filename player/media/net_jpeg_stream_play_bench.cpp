// Benchmarks of the MJPEG player on 1080p25 clips made with ffmpeg at start-up (testsrc,
// -q:v 5), with 4:2:0 chroma (argument 0) and 4:2:2 (argument 1):
//   BM_DecodeDraw: the player's decode thread decoding, stretching, writing one OSD line and
//     presenting to a 1920 x 1080 headless window, fed so that a picture always waits, woken
//     every millisecond (frames per second; CPU ms per frame and CPU seconds per second of
//     stream, for the whole process);
//   BM_ReferenceDecoder: the ffmpeg program decoding the same clip on one thread into nothing
//     (CPU seconds per second of stream), the yardstick for the above;
//   BM_Latency: the player fed at the camera's pace with an empty queue, from inputNetFrame to
//     the picture presented (p50, p95 in ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_bench_util.h"
#include "player/media/player_test_util.h"

namespace {

namespace fs = std::filesystem;
using Packet = std::vector<uint8_t>;
using namespace player_bench;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 25, kFrames = 125;
const char* const kPixFmts[] = {"yuvj420p", "yuvj422p"};

struct ClipFiles {
  fs::path dir;
  std::vector<Packet> packets;
  bool ok = false;

  explicit ClipFiles(const char* pix_fmt) {
    std::string pattern = (fs::temp_directory_path() / "mjpeg_bench_XXXXXX").string();
    dir = mkdtemp(pattern.data());
    const char* source = std::getenv("ZV_SOURCE_DIR");
    const std::string script =
        ((source ? fs::path(source)
                 : fs::path(__FILE__).parent_path().parent_path().parent_path()) /
         "testing" / "make_mjpeg_clip.sh")
            .string();
    setenv("MJPEG_CLIP_PIX_FMT", pix_fmt, 1);
    if (!RunChild({"sh", script, (dir / "clip").string(), std::to_string(kWidth),
                   std::to_string(kHeight), std::to_string(kFrames), std::to_string(kFps), "5"}))
      return;
    packets = player_test::ReadPackets(dir / "clip.pkt");
    ok = packets.size() == static_cast<size_t>(kFrames);
  }
  ~ClipFiles() { fs::remove_all(dir); }
};

ClipFiles& Clip(int64_t which) {
  static ClipFiles clips[] = {ClipFiles(kPixFmts[0]), ClipFiles(kPixFmts[1])};
  return clips[which];
}

void BM_DecodeDraw(benchmark::State& state) {
  ClipFiles& clip = Clip(state.range(0));
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  state.SetLabel(kPixFmts[state.range(0)]);
  int64_t frames = 0;
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    StampedWindow window(kWidth, kHeight);
    CNetJpegStreamPlay player(platform::media::CreateAudioOutputDevice(), 1);
    player.setPlayWnd(&window);
    const OsdItem line = OneLine();
    player.setOsdString(0, &line);
    player.startPlay();
    const double cpu_before = ProcessCpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    // A few pictures always wait, never enough to make the decode thread pause.
    for (const Packet& p : clip.packets) {
      while (player.queuedFrames() >= 3)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      player.inputNetFrame(p.data(), static_cast<int>(p.size()));
    }
    while (window.Stamps().size() < clip.packets.size() &&
           Clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    cpu += ProcessCpuSeconds(RUSAGE_SELF) - cpu_before;
    player.stopPlay();
    if (window.Stamps().size() != clip.packets.size())
      return state.SkipWithError("pictures were not drawn");
    frames += static_cast<int64_t>(clip.packets.size());
  }
  state.SetItemsProcessed(frames);
  state.counters["fps"] = static_cast<double>(frames) / wall;
  state.counters["cpu_ms_per_frame"] = 1000 * cpu / static_cast<double>(frames);
  state.counters["cpu_s_per_stream_s"] = cpu / (static_cast<double>(frames) / kFps);
}
BENCHMARK(BM_DecodeDraw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_ReferenceDecoder(benchmark::State& state) {
  ClipFiles& clip = Clip(state.range(0));
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  state.SetLabel(kPixFmts[state.range(0)]);
  int64_t runs = 0;
  const double cpu_before = ProcessCpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!RunChild({"ffmpeg", "-v", "error", "-threads", "1", "-i",
                   (clip.dir / "clip.mjpeg").string(), "-f", "null", "-"}))
      return state.SkipWithError("ffmpeg failed");
    ++runs;
  }
  const double cpu = ProcessCpuSeconds(RUSAGE_CHILDREN) - cpu_before;
  state.counters["cpu_s_per_stream_s"] = cpu / (static_cast<double>(runs) * kFrames / kFps);
}
BENCHMARK(BM_ReferenceDecoder)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Latency(benchmark::State& state) {
  ClipFiles& clip = Clip(state.range(0));
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  state.SetLabel(kPixFmts[state.range(0)]);
  MeasureLatency<CNetJpegStreamPlay>(state, clip.packets, kWidth, kHeight, kFps);
}
BENCHMARK(BM_Latency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
