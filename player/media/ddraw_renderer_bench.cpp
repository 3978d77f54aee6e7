// Milliseconds per 1080p frame: conversion, OSD and present to a headless window, as the decode
// thread runs them; and the conversion alone, fast and table forms. The fast form is checked
// against the table form first.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "player/media/ddraw_renderer.h"

namespace {

// One size for every case below, so the benchmark times and the check all use a 1080p picture.
constexpr int kW = 1920, kH = 1080;

// Fills a 1080p picture from a fixed-seed generator, so every run and both conversion forms work
// on the same bytes.
std::vector<uint8_t> RandomPicture() {
  std::vector<uint8_t> p(DDrawRenderer::pictureBytes(kW, kH));
  std::mt19937 rng(1);
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// Times renderFrame followed by present, as the decode thread calls them. Two OSD slots are set,
// one with the time. The window's client size comes from the benchmark arguments: at 1920x1080 the
// picture is shown whole at client size, and at 1280x720 it is scaled down.
void BM_Frame1080p(benchmark::State& state) {
  const std::vector<uint8_t> pic = RandomPicture();
  platform::media::HeadlessVideoWindow window(
      {0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  DDrawRenderer r;
  OsdItem a{}, b{};
  std::strcpy(a.faceName, "DejaVu Sans");
  std::strcpy(a.text, "Camera 1 ");
  a.fontHeight = 32;
  a.red = 255;
  a.showTime = 1;
  a.position = 10;
  b = a;
  std::strcpy(b.text, "\xE5\x89\x8D\xE9\x97\xA8 Front door");
  b.showTime = 0;
  b.position = 13;
  r.setOsdString(0, a);
  r.setOsdString(1, b);
  for (auto _ : state) {
    // A failed renderFrame ends the run with an error instead of timing present on display objects
    // that were never made.
    if (!r.renderFrame(&window, kW, kH, pic.data(), pic.size())) {
      state.SkipWithError("renderFrame failed");
      break;
    }
    r.present();
  }
}
BENCHMARK(BM_Frame1080p)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
  const std::vector<uint8_t> pic = RandomPicture();
  // Rows are packed with no padding (pitch kW * 4), so the two outputs can be compared as whole
  // vectors.
  std::vector<uint8_t> fast(kW * kH * 4), scalar(kW * kH * 4);
  DDrawRenderer::convertYuv(pic.data(), kW, kH, fast.data(), kW * 4);
  DDrawRenderer::convertYuvScalar(pic.data(), kW, kH, scalar.data(), kW * 4);
  // The timings are reported only once the fast form has given exactly the table form's bytes for
  // this picture.
  if (fast != scalar) {
    state.SkipWithError("fast form differs from the table form");
    return;
  }
  for (auto _ : state) {
    // The benchmark argument picks the form: 1 is the fast conversion, 0 the table lookup.
    if (state.range(0))
      DDrawRenderer::convertYuv(pic.data(), kW, kH, fast.data(), kW * 4);
    else
      DDrawRenderer::convertYuvScalar(pic.data(), kW, kH, scalar.data(), kW * 4);
    // Keeps the compiler from treating the conversion's writes as dead and dropping them.
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "fast" : "table");
}
BENCHMARK(BM_Convert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
