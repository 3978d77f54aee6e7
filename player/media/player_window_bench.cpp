// The players drawing into real X11 windows of a private Xvfb (no GPU), as a host shows its
// cameras, with the reference measured side by side in the same run:
//   BM_Window1080p/0 (H.264), /1 (MJPEG): one camera at 1080p25 fed at its own pace for 10 s
//     into a 1920 x 1080 window with one OSD line. Reports the process's CPU per second of
//     stream, the X server's, the reference's (ffmpeg -threads 1 decoding the same clip into
//     nothing, run by this benchmark just before), their ratio, pictures dropped and the time
//     from a packet handed in to its picture put on the window (p50, p95, max in ms).
//   BM_Cameras720p/0 (H.264), /1 (MJPEG): sixteen cameras at 720p25 into sixteen 1280 x 720
//     windows of one process for 10 s: the process's CPU in cores, the X server's, sixteen
//     times the reference's, pictures dropped and the latency over all cameras.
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
constexpr int kSeconds = 10;
constexpr const char* kKinds[] = {"H.264", "MJPEG"};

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

// One private X server for the whole run, large enough for sixteen 720p windows side by side.
fakes::Xvfb* Server(std::string* error) {
  static fakes::Xvfb* server = nullptr;
  static std::string failure;
  if (!server && failure.empty()) {
    auto s = std::make_unique<fakes::Xvfb>();
    if (s->Start(failure, "5120x2880x24"))
      server = s.release();
    else if (failure.empty())
      failure = "Xvfb did not start";
  }
  *error = failure;
  return server;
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

// An X11 window whose pictures put on the screen are stamped, in order.
class StampedX11Window : public VideoWindow {
 public:
  explicit StampedX11Window(std::unique_ptr<X11VideoWindow> inner) : inner_(std::move(inner)) {}
  bool IsVisible() const override { return inner_->IsVisible(); }
  bool GetScreenRect(Rect* rect) const override { return inner_->GetScreenRect(rect); }
  void Invalidate() override { inner_->Invalidate(); }
  std::unique_ptr<VideoDevice> CreateDevice() override {
    return std::make_unique<Device>(this, inner_->CreateDevice());
  }
  std::vector<Clock::time_point> Stamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }

 private:
  class Device : public VideoDevice {
   public:
    Device(StampedX11Window* owner, std::unique_ptr<VideoDevice> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    bool AttachClipper(VideoWindow&) override { return inner_->AttachClipper(*owner_->inner_); }
    bool PrepareOffscreen(int w, int h) override { return inner_->PrepareOffscreen(w, h); }
    bool Present(const Canvas& c, Rect s, Rect d) override {
      return Stamp(inner_->Present(c, s, d));
    }
    Canvas* Backbuffer(int w, int h) override { return inner_->Backbuffer(w, h); }
    bool ShowBackbuffer(Rect area) override { return Stamp(inner_->ShowBackbuffer(area)); }

   private:
    bool Stamp(bool shown) {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      if (shown) owner_->stamps_.push_back(Clock::now());
      return shown;
    }
    StampedX11Window* owner_;
    std::unique_ptr<VideoDevice> inner_;
  };

  std::unique_ptr<X11VideoWindow> inner_;
  std::mutex mutex_;
  std::vector<Clock::time_point> stamps_;
};

std::unique_ptr<CStreamPlayBase> MakePlayer(int kind) {
  // The speakers are never opened: the players get the system's default output untouched.
  if (kind == 0) return std::make_unique<CNetH264StreamPlay>();
  return std::make_unique<CNetJpegStreamPlay>();
}

struct Camera {
  fakes::X11Window host;
  std::unique_ptr<StampedX11Window> window;
  std::unique_ptr<CStreamPlayBase> player;
  std::vector<Clock::time_point> sent;
};

struct RunResult {
  double process_cpu = 0, server_cpu = 0, seconds = 0;
  int64_t fed = 0, shown = 0;
  std::vector<double> latencies_ms;
  std::string error;
};

// `cameras` players into windows of width x height tiled on the screen, each fed its clip at
// 25 pictures a second for kSeconds from a thread of its own.
RunResult RunCameras(int kind, int cameras, int height, const ClipFiles& clip) {
  RunResult r;
  std::string error;
  fakes::Xvfb* server = Server(&error);
  if (!server) {
    r.error = "no Xvfb: " + error;
    return r;
  }
  const int width = height * 16 / 9;
  std::vector<std::unique_ptr<Camera>> cams;
  for (int i = 0; i < cameras; ++i) {
    auto cam = std::make_unique<Camera>();
    // Tiled, so that no window hides another: sixteen 1280 x 720 windows fill the screen.
    if (!cam->host.Open(width, height, (i % 4) * width, (i / 4) * height)) {
      r.error = "no window";
      return r;
    }
    auto x11 = X11VideoWindow::Open(cam->host.id(), &error);
    if (!x11 || !x11->sharedMemory()) {
      r.error = "no shared-memory window: " + error;
      return r;
    }
    cam->window = std::make_unique<StampedX11Window>(std::move(x11));
    cam->player = MakePlayer(kind);
    cam->player->setPlayWnd(cam->window.get());
    const OsdItem line = OneLine();
    cam->player->setOsdString(0, &line);
    cams.push_back(std::move(cam));
  }
  for (auto& cam : cams) cam->player->startPlay();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const double cpu_before = ProcessCpuSeconds(RUSAGE_SELF);
  const double server_before = ProcessCpu(server->pid());
  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  const int frames = kSeconds * kFps;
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
  for (auto& cam : cams) {
    cam->player->stopPlay();
    const std::vector<Clock::time_point> shown = cam->window->Stamps();
    r.fed += static_cast<int64_t>(cam->sent.size());
    r.shown += static_cast<int64_t>(shown.size());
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
  const double stream_seconds = double{kSeconds} * cameras;
  const double cpu = r.process_cpu / stream_seconds;
  state.counters["cpu_s_per_stream_s"] = cpu;
  state.counters["ref_cpu_s_per_stream_s"] = reference;
  state.counters["ratio_to_ref"] = reference > 0 ? cpu / reference : 0;
  state.counters["xserver_cpu_s_per_stream_s"] = r.server_cpu / stream_seconds;
  state.counters["ratio_with_xserver"] =
      reference > 0 ? (r.process_cpu + r.server_cpu) / stream_seconds / reference : 0;
  state.counters["process_cores"] = r.process_cpu / r.seconds;
  state.counters["dropped"] = static_cast<double>(r.fed - r.shown);
  if (!r.latencies_ms.empty()) {
    const auto& l = r.latencies_ms;
    state.counters["p50_ms"] = l[l.size() / 2];
    state.counters["p95_ms"] = l[l.size() * 95 / 100];
    state.counters["max_ms"] = l.back();
  }
}

void BM_Window1080p(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(kKinds[kind]);
  ClipFiles& clip = Clip(kind, 1080);
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  for (auto _ : state) {
    const double reference = ReferenceCpu(kind, clip);
    if (reference <= 0) return state.SkipWithError("ffmpeg failed");
    const RunResult r = RunCameras(kind, 1, 1080, clip);
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    Report(state, r, reference, 1);
  }
}
BENCHMARK(BM_Window1080p)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Cameras720p(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(std::string(kKinds[kind]) + ", 16 cameras");
  ClipFiles& clip = Clip(kind, 720);
  if (!clip.ok) return state.SkipWithError("no clip (ffmpeg needed)");
  for (auto _ : state) {
    const double reference = ReferenceCpu(kind, clip);
    if (reference <= 0) return state.SkipWithError("ffmpeg failed");
    const RunResult r = RunCameras(kind, 16, 720, clip);
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    Report(state, r, reference, 16);
  }
}
BENCHMARK(BM_Cameras720p)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
