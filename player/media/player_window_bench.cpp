// The players drawing into real X11 windows of a private Xvfb (no GPU), as a host shows its
// cameras, with the reference measured side by side in the same run. A picture counts as shown
// when the X server reports it drawn on the window (its damage events, read over a connection
// of the benchmark's own, as a viewer would learn of it), not when the present returned:
//   BM_Window1080p/KIND/SHM: one camera at 1080p25 fed at its own pace for 10 s into a
//     1920 x 1080 window with one OSD line; KIND 0 is H.264, 1 MJPEG; SHM 1 draws through
//     shared memory, 0 through plain image requests (ZELVIO_NO_SHM=1). Reports the process's
//     CPU per second of stream, the X server's, the reference's (ffmpeg -threads 1 decoding the
//     same clip into nothing, run by this benchmark just before), their ratio, pictures shown
//     and dropped, and the time from a packet handed in to the server's report of its picture
//     (p50, p95, max in ms).
//   BM_Cameras720p/KIND/1: sixteen cameras at 720p25 into sixteen 1280 x 720 windows of one
//     process for 10 s: the process's CPU in cores, the X server's, sixteen times the
//     reference's, pictures dropped over all cameras and by the camera that dropped most, and
//     the latency over all cameras.
// WINDOW_BENCH_SECONDS sets another feeding time. The X server ends with the benchmark.
// Clips are made with ffmpeg at start-up (testing/make_h264_clip.sh, make_mjpeg_clip.sh).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/x11_video_window.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/net_jpeg_stream_play.h"
#include "player/media/player_bench_util.h"
#include "player/media/player_test_util.h"
#include "testing/x11_damage.h"
#include "testing/x11_window.h"
#include "testing/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Packet = std::vector<uint8_t>;
using namespace player_bench;
using platform::media::Canvas;
using platform::media::Rect;
using platform::media::VideoDevice;
using platform::media::VideoWindow;
using platform::media::X11VideoWindow;

constexpr int kFps = 25;
constexpr int kClipFrames = 125;
constexpr const char* kKinds[] = {"H.264", "MJPEG"};

// Seconds each camera is fed: 10, or WINDOW_BENCH_SECONDS.
int FeedSeconds() {
  const char* v = std::getenv("WINDOW_BENCH_SECONDS");
  const int seconds = v ? std::atoi(v) : 0;
  return seconds > 0 ? seconds : 10;
}

struct ClipFiles {
  fs::path dir;
  fs::path stream;  // what the reference decodes
  std::vector<Packet> packets;
  bool ok = false;

  ClipFiles(int kind, int width, int height) {
    std::string pattern = (fs::temp_directory_path() / "window_bench_XXXXXX").string();
    dir = mkdtemp(pattern.data());
    const char* source = std::getenv("ZV_SOURCE_DIR");
    const fs::path testing =
        (source ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path()) /
        "testing";
    const std::string script =
        (testing / (kind == 0 ? "make_h264_clip.sh" : "make_mjpeg_clip.sh")).string();
    std::vector<std::string> argv{"sh",
                                  script,
                                  (dir / "clip").string(),
                                  std::to_string(width),
                                  std::to_string(height),
                                  std::to_string(kClipFrames),
                                  std::to_string(kFps)};
    if (kind == 1) argv.push_back("5");
    if (!RunChild(argv)) return;
    fs::remove(dir / "clip.yuv");
    stream = dir / (kind == 0 ? "clip.h264" : "clip.mjpeg");
    packets = player_test::ReadPackets(dir / "clip.pkt");
    ok = packets.size() == static_cast<size_t>(kClipFrames);
  }
  ~ClipFiles() { fs::remove_all(dir); }
};

ClipFiles& Clip(int kind, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<ClipFiles>> clips;
  auto& c = clips[{kind, height}];
  if (!c) c = std::make_unique<ClipFiles>(kind, height * 16 / 9, height);
  return *c;
}

// One private X server for the whole run, large enough for sixteen 720p windows side by side;
// ended when the benchmark ends.
fakes::Xvfb* Server(std::string* error) {
  static std::unique_ptr<fakes::Xvfb> server;
  static std::string failure;
  if (!server && failure.empty()) {
    auto s = std::make_unique<fakes::Xvfb>();
    if (s->Start(failure, "5120x2880x24"))
      server = std::move(s);
    else if (failure.empty())
      failure = "Xvfb did not start";
  }
  *error = failure;
  return server.get();
}

// CPU seconds the process `pid` has spent (user and system), from /proc.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= stat.size(); ++i) {
    if (i == stat.size() || stat[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  // Fields 14 and 15 of the file (utime, stime) are the 12th and 13th after the name.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ffmpeg -threads 1 decoding the clip into nothing: CPU seconds per second of stream.
double ReferenceCpu(int kind, const ClipFiles& clip) {
  const double before = ProcessCpuSeconds(RUSAGE_CHILDREN);
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-threads", "1"};
  if (kind == 1) argv.insert(argv.end(), {"-f", "mjpeg"});
  argv.insert(argv.end(), {"-i", clip.stream.string(), "-f", "null", "-"});
  const int runs = 3;
  for (int i = 0; i < runs; ++i) {
    if (!RunChild(argv)) return -1;
  }
  return (ProcessCpuSeconds(RUSAGE_CHILDREN) - before) / (runs * double{kClipFrames} / kFps);
}

std::unique_ptr<CStreamPlayBase> MakePlayer(int kind) {
  // The speakers are never opened: the players get the system's default output untouched.
  if (kind == 0) return std::make_unique<CNetH264StreamPlay>();
  return std::make_unique<CNetJpegStreamPlay>();
}

struct Camera {
  fakes::X11Window host;
  std::unique_ptr<X11VideoWindow> window;
  std::unique_ptr<CStreamPlayBase> player;
  int watched = -1;  // the damage counter's index
  std::vector<Clock::time_point> sent;
};

struct RunResult {
  double process_cpu = 0, server_cpu = 0, seconds = 0;
  int64_t fed = 0, shown = 0, presented = 0;
  int64_t most_dropped = 0;  // by the camera that dropped most
  std::vector<double> latencies_ms;
  std::string error;
};

// `cameras` players into windows of width x height tiled on the screen, each fed its clip at
// 25 pictures a second for FeedSeconds() from a thread of its own; through shared memory or
// plain image requests.
RunResult RunCameras(int kind, int cameras, int height, bool shm, const ClipFiles& clip) {
  RunResult r;
  std::string error;
  fakes::Xvfb* server = Server(&error);
  if (!server) {
    r.error = "no Xvfb: " + error;
    return r;
  }
  const int width = height * 16 / 9;
  fakes::DamageCounter damage;
  if (!damage.Open(&error)) {
    r.error = "no damage events: " + error;
    return r;
  }
  std::vector<std::unique_ptr<Camera>> cams;
  for (int i = 0; i < cameras; ++i) {
    auto cam = std::make_unique<Camera>();
    // Tiled, so that no window hides another: sixteen 1280 x 720 windows fill the screen.
    if (!cam->host.Open(width, height, (i % 4) * width, (i / 4) * height)) {
      r.error = "no window";
      return r;
    }
    if (!shm) setenv("ZELVIO_NO_SHM", "1", 1);
    cam->window = X11VideoWindow::Open(cam->host.id(), &error);
    unsetenv("ZELVIO_NO_SHM");
    if (!cam->window || cam->window->sharedMemory() != shm) {
      r.error = std::string(shm ? "no shared-memory window: " : "no plain window: ") + error;
      return r;
    }
    cam->watched = damage.Watch(static_cast<uint32_t>(cam->host.id()));
    if (cam->watched < 0) {
      r.error = "the window's damage cannot be watched";
      return r;
    }
    cam->player = MakePlayer(kind);
    cam->player->setPlayWnd(cam->window.get());
    const OsdItem line = OneLine();
    cam->player->setOsdString(0, &line);
    cams.push_back(std::move(cam));
  }
  for (auto& cam : cams) cam->player->startPlay();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  damage.Reset();  // what mapping the windows drew
  std::vector<int> presents_before;
  for (auto& cam : cams) presents_before.push_back(cam->window->presents());

  const double cpu_before = ProcessCpuSeconds(RUSAGE_SELF);
  const double server_before = ProcessCpu(server->pid());
  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  const int frames = FeedSeconds() * kFps;
  for (auto& cam : cams) {
    Camera* c = cam.get();
    feeders.emplace_back([c, &clip, frames, start] {
      auto next = start;
      for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(next);
        const Packet& p = clip.packets[static_cast<size_t>(i) % clip.packets.size()];
        c->sent.push_back(Clock::now());
        c->player->inputNetFrame(p.data(), static_cast<int>(p.size()));
        next += std::chrono::milliseconds(1000 / kFps);
      }
    });
  }
  for (std::thread& t : feeders) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.process_cpu = ProcessCpuSeconds(RUSAGE_SELF) - cpu_before;
  r.server_cpu = ProcessCpu(server->pid()) - server_before;
  for (size_t k = 0; k < cams.size(); ++k) {
    Camera* cam = cams[k].get();
    cam->player->stopPlay();
    const std::vector<Clock::time_point> shown = damage.Shown(cam->watched);
    r.fed += static_cast<int64_t>(cam->sent.size());
    r.shown += static_cast<int64_t>(shown.size());
    r.presented += cam->window->presents() - presents_before[k];
    r.most_dropped = std::max(r.most_dropped, static_cast<int64_t>(cam->sent.size()) -
                                                  static_cast<int64_t>(shown.size()));
    // Pictures are shown in the order they were handed in; with none dropped the n-th shown is
    // the n-th sent.
    if (shown.size() == cam->sent.size()) {
      for (size_t i = 0; i < shown.size(); ++i)
        r.latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(shown[i] - cam->sent[i]).count());
    }
  }
  std::sort(r.latencies_ms.begin(), r.latencies_ms.end());
  return r;
}

void Report(benchmark::State& state, const RunResult& r, double reference, int cameras) {
  const double stream_seconds = static_cast<double>(FeedSeconds()) * cameras;
  const double cpu = r.process_cpu / stream_seconds;
  state.counters["cpu_s_per_stream_s"] = cpu;
  state.counters["ref_cpu_s_per_stream_s"] = reference;
  state.counters["ratio_to_ref"] = reference > 0 ? cpu / reference : 0;
  state.counters["xserver_cpu_s_per_stream_s"] = r.server_cpu / stream_seconds;
  state.counters["ratio_with_xserver"] =
      reference > 0 ? (r.process_cpu + r.server_cpu) / stream_seconds / reference : 0;
  state.counters["process_cores"] = r.process_cpu / r.seconds;
  state.counters["fed"] = static_cast<double>(r.fed);
  state.counters["shown"] = static_cast<double>(r.shown);
  state.counters["presented"] = static_cast<double>(r.presented);
  state.counters["dropped"] = static_cast<double>(r.fed - r.shown);
  state.counters["dropped_worst_camera"] = static_cast<double>(r.most_dropped);
  if (!r.latencies_ms.empty()) {
    const auto& l = r.latencies_ms;
    state.counters["p50_ms"] = l[l.size() / 2];
    state.counters["p95_ms"] = l[l.size() * 95 / 100];
    state.counters["max_ms"] = l.back();
  }
}

void BM_Window1080p(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool shm = state.range(1) != 0;
  state.SetLabel(std::string(kKinds[kind]) + (shm ? ", shared memory" : ", plain images"));
  ClipFiles& clip = Clip(kind, 1080);
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  for (auto _ : state) {
    const double reference = ReferenceCpu(kind, clip);
    if (reference <= 0) return state.SkipWithError("ffmpeg failed");
    const RunResult r = RunCameras(kind, 1, 1080, shm, clip);
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    Report(state, r, reference, 1);
  }
}
BENCHMARK(BM_Window1080p)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_Cameras720p(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(std::string(kKinds[kind]) + ", 16 cameras");
  ClipFiles& clip = Clip(kind, 720);
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  for (auto _ : state) {
    const double reference = ReferenceCpu(kind, clip);
    if (reference <= 0) return state.SkipWithError("ffmpeg failed");
    const RunResult r = RunCameras(kind, 16, 720, true, clip);
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    Report(state, r, reference, 16);
  }
}
BENCHMARK(BM_Cameras720p)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
