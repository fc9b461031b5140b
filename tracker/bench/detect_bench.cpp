// Cost of one running frame (background step and detection of 5 spots) and
// of one model update, against copying the frame once. detect_opencv_bench
// runs the same running frame beside its OpenCV form.
#include <benchmark/benchmark.h>

#include "bench_scene.h"

namespace tracker::bench {
namespace {

void BM_MemcpyFrame(benchmark::State& state) { memcpy_frame(state, false); }
void BM_MemcpyFrameCycled(benchmark::State& state) { memcpy_frame(state, true); }

void BM_RunningFrameEverything(benchmark::State& state) { running_frame(state, false); }
void BM_RunningFrameCircle(benchmark::State& state) { running_frame(state, true); }

void BM_Update(benchmark::State& state) {
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  const TrackingConfig& c = scene.config;
  int64_t i = 0;
  for (auto _ : state) {
    auto r = update_background_model(scene.model(), scene.frame(i++), c.n_sigma, c.bright_non_gaussian_cutoff,
                                     c.bright_non_gaussian_replacement);
    if (!r.ok()) state.SkipWithError("update failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

BENCHMARK(BM_MemcpyFrame)->Q2_FRAME_SIZES;
BENCHMARK(BM_MemcpyFrameCycled)->Q2_FRAME_SIZES;
BENCHMARK(BM_RunningFrameEverything)->Q2_FRAME_SIZES;
BENCHMARK(BM_RunningFrameCircle)->Q2_FRAME_SIZES;
BENCHMARK(BM_Update)->Q2_FRAME_SIZES;

}  // namespace
}  // namespace tracker::bench
