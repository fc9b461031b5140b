// Cost of rendering one frame (the frame thread's work per frame).
#include <benchmark/benchmark.h>

#include <vector>

#include "camera-emulator/scene.h"

namespace {

// Each iteration renders into the same buffer with a new block id, so no two iterations render the
// same block.
void render(benchmark::State& state, camemu::SceneKind kind, uint32_t w, uint32_t h, uint32_t bin, uint32_t bits) {
  camemu::SceneRenderer r(kind, camemu::SceneParams{w, h, 7, 5, 3});
  // The output is the sensor size divided by bin, at offset 0,0: 1280x1024 with bin 2 renders
  // 640x512 at `bits` bits per pixel.
  camemu::FrameGeometry g{w / bin, h / bin, 0, 0, bin, bin, bits};
  std::vector<uint8_t> buf(g.payload_size());
  uint64_t block = 1;
  for (auto _ : state) {
    r.render(g, block++, 1.0, buf.data());
    // Keeps the rendered bytes observable so the render call cannot be optimised away.
    benchmark::DoNotOptimize(buf.data());
  }
  // Reports throughput as payload bytes per second; BM_SpotsBrightness does not set this and
  // reports time only.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

void BM_Spots640x480(benchmark::State& s) { render(s, camemu::SceneKind::Spots, 640, 480, 1, 8); }
void BM_Spots1280x1024(benchmark::State& s) { render(s, camemu::SceneKind::Spots, 1280, 1024, 1, 8); }
void BM_Spots1280x1024Bin2(benchmark::State& s) { render(s, camemu::SceneKind::Spots, 1280, 1024, 2, 8); }
void BM_Spots640x480Mono12(benchmark::State& s) { render(s, camemu::SceneKind::Spots, 640, 480, 1, 12); }
void BM_Ramp640x480(benchmark::State& s) { render(s, camemu::SceneKind::Ramp, 640, 480, 1, 8); }

void BM_SpotsBrightness(benchmark::State& state) {
  camemu::SceneRenderer r(camemu::SceneKind::Spots, camemu::SceneParams{640, 480, 7, 5, 3});
  camemu::FrameGeometry g{640, 480, 0, 0, 1, 1, 8};
  std::vector<uint8_t> buf(g.payload_size());
  uint64_t block = 1;
  for (auto _ : state) {
    // Identical to BM_Spots640x480 except that the fourth argument is 1.5 instead of 1.0.
    r.render(g, block++, 1.5, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
}

}  // namespace

BENCHMARK(BM_Spots640x480);
BENCHMARK(BM_Spots1280x1024);
BENCHMARK(BM_Spots1280x1024Bin2);
BENCHMARK(BM_Spots640x480Mono12);
BENCHMARK(BM_Ramp640x480);
BENCHMARK(BM_SpotsBrightness);
