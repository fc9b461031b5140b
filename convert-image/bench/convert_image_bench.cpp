// JPEG encoding speed of grey and Bayer frames at quality 80 (the live view's).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "camera/testing/test_frames.h"
#include "convert-image/convert_image.h"

namespace {

// A textured scene with sensor-like noise, so the encoder has real work.
camera::CameraFrame scene(uint32_t w, uint32_t h, camera::PixelFormat f) {
  auto frame = camera::testing::make_frame(w, h, f);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // One linear congruential step per pixel. The top four bits of the seed (0..15) are the
      // noise added to that pixel.
      seed = seed * 1664525u + 1013904223u;
      // A checkerboard of 16 x 16 squares: the base is 64 or 160, so with the noise v stays within
      // 64..175 and fits a byte.
      int v = 64 + int((x / 16 + y / 16) % 2) * 96 + int(seed >> 28);
      frame.image_data[size_t(y) * w + x] = static_cast<uint8_t>(v);
    }
  return frame;
}

void run(benchmark::State& state, camera::PixelFormat f) {
  // range(0) and range(1) are the width and height pairs given in Sizes.
  auto frame = scene(uint32_t(state.range(0)), uint32_t(state.range(1)), f);
  size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = convert_image::frame_to_jpeg(frame, 80);
    if (!jpeg.ok()) state.SkipWithError("conversion failed");
    // Only the last iteration's size survives, reported below as the jpeg_bytes counter.
    bytes = jpeg.ok() ? jpeg->size() : 0;
    benchmark::DoNotOptimize(jpeg);
  }
  // One frame is encoded per iteration, so items per second is frames per second.
  state.SetItemsProcessed(state.iterations());
  state.counters["jpeg_bytes"] = double(bytes);
}

void BM_FrameToJpegGrey(benchmark::State& s) { run(s, camera::PixelFormat::MONO8); }
void BM_FrameToJpegBayer(benchmark::State& s) { run(s, camera::PixelFormat::BayerRGGB8); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 1024})->Args({2448, 2048})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FrameToJpegGrey)->Apply(Sizes);
BENCHMARK(BM_FrameToJpegBayer)->Apply(Sizes);

}  // namespace
