/*
 * Benchmarks three wire operations: serializing a filled SharedState to JSON, comparing two states
 * that differ in one float, and decoding one camera command from already-parsed JSON. The state
 * carries two fifteen-line configuration texts, so serialization also covers long text fields.
 */
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wire/cam_arg.h"
#include "wire/shared_state.h"

namespace {

wire::SharedState typical_state() {
  wire::SharedState s;
  s.format_str = "movie%Y%m%d_%H%M%S.fmf";
  s.camera_name = "Basler-21990837";
  s.gain = wire::RangedValue::gain(3.2, 0.0, 24.0);
  s.exposure_time = wire::RangedValue::exposure_time(9980.0, 21.0, 1000000.0);
  s.image_width = 1280;
  s.image_height = 1024;
  s.measured_fps = 99.87f;
  std::string yaml;
  for (int i = 0; i < 15; ++i) yaml += "setting_" + std::to_string(i) + ": 0.125\n";
  s.last_set_exp_config.buf = yaml;
  s.actual_exp_config_yaml = yaml;
  return s;
}

// One state event's JSON text (done per commit, per open browser).
void BM_SharedStateSerialize(benchmark::State& st) {
  auto s = typical_state();
  std::string out;
  // out is cleared on each pass, so the size used below is the length of one serialization.
  for (auto _ : st) {
    out.clear();
    s.serialize(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Bytes per iteration times the iteration count gives the throughput.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * out.size()));
}
BENCHMARK(BM_SharedStateSerialize);

// The commit's change test.
void BM_SharedStateCompare(benchmark::State& st) {
  auto a = typical_state();
  auto b = a;
  // A defaulted == compares fields in declaration order, so changing measured_fps makes the
  // comparison walk through all earlier fields, text fields included, before it finds the
  // difference.
  b.measured_fps += 1.0f;
  for (auto _ : st) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_SharedStateCompare);

void BM_CamArgDeserialize(benchmark::State& st) {
  // The text is parsed once, outside the loop; deserialize takes its json by value, so the timed
  // work includes copying it each call.
  const auto v = nlohmann::json::parse(R"({"SetExposureTime":12500.5})");
  for (auto _ : st) {
    auto r = wire::CamArg::deserialize(v);
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_CamArgDeserialize);

}  // namespace
