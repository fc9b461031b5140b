// The configuration's costs: the mask (once per configuration) and the YAML
// reader and writer (start-up, browser submissions, CSV heads).
#include <benchmark/benchmark.h>

#include "tracker/config_yaml.h"
#include "tracker/valid_region.h"

namespace {

using namespace tracker;

// Times building the mask for a circle centred in the frame with radius half the height. For
// 640x480 that is centre (320,240) and radius 240. Throughput counts one byte per pixel.
void BM_ValidRegionMaskCircle(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const Shape circle =
      CircleParams{static_cast<uint16_t>(w / 2), static_cast<uint16_t>(h / 2), static_cast<uint16_t>(h / 2)};
  for (auto _ : state) {
    auto mask = compute_valid_region_mask(w, h, circle);
    // Requires the mask to be built. Reading its data keeps the computation from being optimised
    // away.
    benchmark::DoNotOptimize(mask.value().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
BENCHMARK(BM_ValidRegionMaskCircle)->Args({640, 480})->Args({2048, 2048});

// Times writing a default config whose valid region is a circle at (320,240) with radius 200.
void BM_SerializeTrackingConfig(benchmark::State& state) {
  TrackingConfig cfg;
  cfg.valid_region = CircleParams{320, 240, 200};
  for (auto _ : state) benchmark::DoNotOptimize(serialize_tracking_config(cfg));
}
BENCHMARK(BM_SerializeTrackingConfig);

void BM_DeserializeTrackingConfig(benchmark::State& state) {
  TrackingConfig cfg;
  cfg.valid_region = CircleParams{320, 240, 200};
  // Serialised once, outside the loop, so only parsing is timed. Only the ok() flag is kept.
  const std::string text = serialize_tracking_config(cfg);
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_tracking_config(text).ok());
}
BENCHMARK(BM_DeserializeTrackingConfig);

}  // namespace
