// Main-thread cost of one frame: the grab (wait already satisfied, result,
// copy into a new frame, buffer queued again), against a plain memcpy of
// the same bytes. CPU time is the calling thread's; waiting for the
// emulated camera to render the next frame is not counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ci2-pylon/pylon_module.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1280, 1024}, {2048, 2048}};

void BM_GrabAndCopy(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  const std::string devices =
      "scene=ramp,fps=0,width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height);
  setenv("CAMERA_EMULATOR_DEVICES", devices.c_str(), 1);
  auto module = ci2_pylon::PylonModule::create();
  if (!module.ok()) std::abort();
  auto infos = (*module)->camera_infos();
  auto camera = (*module)->camera(infos->at(0)->name());
  if (!camera.ok() || !(*camera)->acquisition_start().ok()) std::abort();
  for (auto _ : state) {
    auto frame = (*camera)->next_frame(std::nullopt);
    if (!frame.ok()) std::abort();
    benchmark::DoNotOptimize(frame->image_data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size.width * size.height);
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}
BENCHMARK(BM_GrabAndCopy)->DenseRange(0, 2);

void BM_MemcpyBaseline(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  const size_t n = size_t(size.width) * size.height;
  std::vector<uint8_t> src(n, 7), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}
BENCHMARK(BM_MemcpyBaseline)->DenseRange(0, 2);

}  // namespace
