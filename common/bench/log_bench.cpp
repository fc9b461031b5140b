// Cost of the log checks on the frame path: a disabled record must cost
// next to nothing, a filtered one a short directive walk.
#include <benchmark/benchmark.h>

#include "common/log.h"

namespace {

void BM_DisabledDebugLine(benchmark::State& state) {
  q2::log::install("");
  int frame = 0;
  for (auto _ : state) {
    Q2_DEBUG("tarsio", "frame {} queued", frame);
    benchmark::DoNotOptimize(++frame);
  }
}
BENCHMARK(BM_DisabledDebugLine);

void BM_CheckAgainstDirectives(benchmark::State& state) {
  q2::log::install("warn,image_tracker=trace,image_tracker::ros=info,tarsio=info");
  for (auto _ : state) {
    benchmark::DoNotOptimize(q2::log::enabled(q2::log::Level::Debug, "pavo_backend::highlevel"));
    benchmark::DoNotOptimize(q2::log::enabled(q2::log::Level::Debug, "image_tracker::ros"));
  }
}
BENCHMARK(BM_CheckAgainstDirectives);

}  // namespace
