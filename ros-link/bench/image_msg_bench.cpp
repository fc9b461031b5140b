// Serializing camera images for the image topic and for set_image.
#include <benchmark/benchmark.h>

#include "ros-link/centrum.h"
#include "ros-link/messages.h"

namespace {

// Builds a mono8 image with one byte per pixel and a step equal to the width (no padding), every
// byte set to 7; 640 x 480 gives 307200 bytes.
tracker::RosImage mono(uint32_t w, uint32_t h) {
  tracker::RosImage m;
  m.width = w;
  m.height = h;
  m.step = w;
  m.encoding = "mono8";
  // The width is widened to size_t before multiplying, so the byte count is computed in size_t
  // rather than in 32 bits.
  m.data.assign(size_t{w} * h, 7);
  return m;
}

void BM_WriteImageMsg(benchmark::State& state) {
  auto img = mono(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    // The output vector is created inside the loop, so every iteration includes its allocation.
    std::vector<uint8_t> out;
    ros_link::write_image_msg(img, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Only the pixel bytes are counted as processed, not the message fields around them.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.data.size()));
}
BENCHMARK(BM_WriteImageMsg)->Args({640, 480})->Args({2048, 2048});

void BM_SetImageRequest(benchmark::State& state) {
  auto img = mono(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    // Each request copies the pixels together with the ROS name, and the result is kept alive
    // through DoNotOptimize.
    auto req = ros_link::centrum::set_image_request("cam_1", img);
    benchmark::DoNotOptimize(req.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.data.size()));
}
BENCHMARK(BM_SetImageRequest)->Args({640, 480})->Args({2048, 2048});

}  // namespace
