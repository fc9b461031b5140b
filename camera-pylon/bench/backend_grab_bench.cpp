// Main-thread cost of one frame: the grab (result taken, copied into a new
// frame, buffer queued again), against a plain memcpy of the same bytes and
// against the copy into a new frame alone. CPU time is the calling
// thread's: the time it sleeps until the emulated camera has rendered the
// next frame is not counted, the cost of being woken is.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera-pylon/pylon_module.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1280, 1024}, {2048, 2048}};

// A started emulated camera that renders frames as fast as buffers allow.
struct Started {
  explicit Started(Size size) {
    const std::string devices =
        "scene=ramp,fps=0,width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height);
    setenv("CAMERA_EMULATOR_DEVICES", devices.c_str(), 1);
    auto m = camera_pylon::PylonModule::create();
    if (!m.ok()) std::abort();
    module = std::move(m).value();
    auto c = module->camera("Emulated-10000001");
    if (!c.ok()) std::abort();
    camera = std::move(c).value();
    if (!camera->acquisition_start().ok()) std::abort();
  }
  std::unique_ptr<camera_pylon::PylonModule> module;
  std::unique_ptr<camera::Camera> camera;
};

// Thread CPU time per frame, including the cost of being woken when the
// next frame was not there yet.
void BM_GrabAndCopy(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  Started s(size);
  auto& camera = s.camera;
  for (auto _ : state) {
    auto frame = camera->next_frame(std::nullopt);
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

// The backend's copy alone: from one of ten rotating source buffers (as the
// SDK's ten) into a newly allocated frame vector that is then released.
void BM_CopyIntoNewFrameBaseline(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  const size_t n = size_t(size.width) * size.height;
  std::vector<std::vector<uint8_t>> sources(10, std::vector<uint8_t>(n, 7));
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& src = sources[next++ % sources.size()];
    std::vector<uint8_t> frame(src.begin(), src.end());
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}
BENCHMARK(BM_CopyIntoNewFrameBaseline)->DenseRange(0, 2);

}  // namespace
