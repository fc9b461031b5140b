// Turning a camera view into a sensor_msgs/Image record (one copy of the
// pixels, rows of the padded view back to back).
#include <benchmark/benchmark.h>

#include <vector>

#include "ros-link/image_message.h"

namespace {

void BM_MonoToRosImage(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const int32_t stride = width + 64;  // a padded camera buffer
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 7);
  fastimage::ImageView<uint8_t> view(pixels.data(), pixels.size(), stride, width, height);
  for (auto _ : state) {
    auto image = ros_link::mono_to_ros_image(view);
    benchmark::DoNotOptimize(image.data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}
BENCHMARK(BM_MonoToRosImage)->Args({640, 480})->Args({2048, 2048});

}  // namespace
