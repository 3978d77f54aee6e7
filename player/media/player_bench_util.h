// player_bench_util.h
//
// Helpers shared by the stream players' benchmarks: running a program, CPU time spent, the
// OSD line drawn in every benchmark, a window whose presents are stamped, so the time a
// picture reached the screen is known, and the latency run over such a window. Benchmarks only.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "player/media/osd_item.h"

namespace player_bench {

using Clock = std::chrono::steady_clock;

inline bool RunChild(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// User and system CPU seconds of RUSAGE_SELF, RUSAGE_THREAD or RUSAGE_CHILDREN.
inline double ProcessCpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One OSD line with the time, as a camera caption.
inline OsdItem OneLine() {
  OsdItem item{};
  std::strncpy(item.faceName, "DejaVu Sans", sizeof item.faceName - 1);
  std::strncpy(item.text, "Camera 1 ", sizeof item.text - 1);
  item.fontHeight = 24;
  item.red = 255;
  item.showTime = 1;
  item.position = 10;
  return item;
}

// A headless window whose presents are stamped.
class StampedWindow : public platform::media::VideoWindow {
 public:
  StampedWindow(int width, int height) : inner_({0, 0, width, height}) {}
  bool IsVisible() const override { return inner_.IsVisible(); }
  bool GetScreenRect(platform::media::Rect* rect) const override {
    return inner_.GetScreenRect(rect);
  }
  void Invalidate() override { inner_.Invalidate(); }
  std::unique_ptr<platform::media::VideoDevice> CreateDevice() override {
    return std::make_unique<Device>(this, inner_.CreateDevice());
  }
  std::vector<Clock::time_point> Stamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }

 private:
  class Device : public platform::media::VideoDevice {
   public:
    Device(StampedWindow* owner, std::unique_ptr<platform::media::VideoDevice> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    bool AttachClipper(platform::media::VideoWindow&) override {
      return inner_->AttachClipper(owner_->inner_);
    }
    bool PrepareOffscreen(int w, int h) override { return inner_->PrepareOffscreen(w, h); }
    bool Present(const platform::media::Canvas& c, platform::media::Rect s,
                 platform::media::Rect d) override {
      const bool ok = inner_->Present(c, s, d);
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      owner_->stamps_.push_back(Clock::now());
      return ok;
    }

   private:
    StampedWindow* owner_;
    std::unique_ptr<platform::media::VideoDevice> inner_;
  };

  platform::media::HeadlessVideoWindow inner_;
  std::mutex mutex_;
  std::vector<Clock::time_point> stamps_;
};

// Feeds `packets` to a fresh `Player` at `fps` pictures a second, with an empty queue, into a
// stamped window of `width` x `height` with one OSD line, and reports the time from
// inputNetFrame to the picture presented: p50, p95 and the largest, in ms.
template <typename Player>
void MeasureLatency(benchmark::State& state, const std::vector<std::vector<uint8_t>>& packets,
                    int width, int height, int fps) {
  std::vector<double> latencies;
  for (auto _ : state) {
    StampedWindow window(width, height);
    Player player;
    player.setPlayWnd(&window);
    const OsdItem line = OneLine();
    player.setOsdString(0, &line);
    player.startPlay();
    std::vector<Clock::time_point> sent;
    auto next = Clock::now();
    for (const std::vector<uint8_t>& p : packets) {
      std::this_thread::sleep_until(next);
      sent.push_back(Clock::now());
      player.inputNetFrame(p.data(), static_cast<int>(p.size()));
      next += std::chrono::milliseconds(1000 / fps);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.stopPlay();
    const std::vector<Clock::time_point> shown = window.Stamps();
    if (shown.size() != sent.size()) return state.SkipWithError("pictures were dropped");
    for (size_t i = 0; i < sent.size(); ++i)
      latencies.push_back(std::chrono::duration<double, std::milli>(shown[i] - sent[i]).count());
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
  state.counters["max_ms"] = latencies.back();
}

}  // namespace player_bench
