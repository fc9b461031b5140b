#pragma once
// Frames of the emulated spots scene with a background learnt from its
// empty view, shared by the detection benchmarks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera-emulator/scene.h"
#include "fastimage/image.h"
#include "fastimage/init.h"
#include "tracker/background_model.h"
#include "tracker/detect_points.h"

namespace tracker::bench {

struct BenchScene {
  static constexpr int kFrames = 16;

  int32_t width, height;
  std::vector<std::vector<uint8_t>> frames;  // kFrames frames with 5 moving spots
  TrackingConfig config;                     // defaults, updates off
  BackgroundState background;                // running
  fastimage::OwnedImageU8 everything;        // all 0
  fastimage::OwnedImageU8 circle;            // 255 outside a centred circle

  BenchScene(int32_t w, int32_t h) : width(w), height(h), everything(mask(w, h, false)), circle(mask(w, h, true)) {
    if (!fastimage::fastimage_init().ok()) std::abort();
    const camemu::SceneParams spots{uint32_t(w), uint32_t(h), 1, 5, 3};
    camemu::SceneParams empty = spots;
    empty.spots = 0;
    const camemu::FrameGeometry g{uint32_t(w), uint32_t(h)};
    std::vector<uint8_t> buffer(g.payload_size());
    camemu::SceneRenderer empty_renderer(camemu::SceneKind::Spots, empty);
    config.do_update_background_model = false;
    for (uint64_t b = 0; b < kBackgroundCollectFrames; ++b) {
      empty_renderer.render(g, b, 1.0, buffer.data());
      if (!background.step(view(buffer), config).ok()) std::abort();
    }
    camemu::SceneRenderer renderer(camemu::SceneKind::Spots, spots);
    for (int i = 0; i < kFrames; ++i) {
      renderer.render(g, kBackgroundCollectFrames + uint64_t(i) * 8, 1.0, buffer.data());
      frames.push_back(buffer);
    }
  }

  fastimage::ImageView<uint8_t> view(const std::vector<uint8_t>& f) const {
    return {f.data(), f.size(), width, width, height};
  }
  fastimage::ImageView<uint8_t> frame(int64_t i) const { return view(frames[size_t(i % kFrames)]); }
  BackgroundModel& model() { return background.running()->model; }
  // The mask detection gets, as the tracker hands it: none for Everything.
  const fastimage::OwnedImageU8* valid_mask(bool in_circle) const { return in_circle ? &circle : nullptr; }

 private:
  static fastimage::OwnedImageU8 mask(int32_t w, int32_t h, bool circle) {
    auto m = fastimage::OwnedImageU8::create(w, h, 0);
    if (!m.ok()) std::abort();
    if (!circle) return std::move(m).value();
    const int64_t cx = w / 2, cy = h / 2, r = (w < h ? w : h) * 45 / 100;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        m->row_mut(y)[size_t(x)] = (x - cx) * (x - cx) + (y - cy) * (y - cy) >= r * r ? 255 : 0;
    return std::move(m).value();
  }
};

// The baseline: one copy of the frame. `cycled` copies from the frames the
// running-frame benchmarks read in turn, which are not all in cache (as a
// new camera frame is not); otherwise the same frame every time.
inline void memcpy_frame(benchmark::State& state, bool cycled) {
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  const size_t n = size_t(state.range(0)) * size_t(state.range(1));
  std::vector<uint8_t> dst(n);
  int64_t i = 0;
  for (auto _ : state) {
    std::memcpy(dst.data(), scene.frame(cycled ? i++ : 0).data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// One running frame as the tracker runs it: the background step, then
// detection of 5 spots into a list that serves every frame.
inline void running_frame(benchmark::State& state, bool circle) {
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  int64_t i = 0;
  size_t points = 0;
  std::vector<DetectedPoint> found;
  for (auto _ : state) {
    const auto frame = scene.frame(i++);
    auto model = scene.background.step(frame, scene.config);
    if (!model.ok() || !*model) state.SkipWithError("background not running");
    if (!detect_points(**model, uint64_t(i), frame, scene.config, scene.valid_mask(circle), found).ok())
      state.SkipWithError("detection failed");
    points += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["points"] = benchmark::Counter(double(points) / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

#define Q2_FRAME_SIZES Args({640, 480})->Args({1280, 1024})->Args({2048, 2048})->Unit(benchmark::kMicrosecond)

}  // namespace tracker::bench
