// Every kernel on whole frames, with memcpy of same-sized images as the
// baseline. Bytes per second count every byte read plus every byte written
// (memcpy of N bytes moves 2N), so the figures compare directly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "imgprim/imgprim.h"

namespace {

using imgprim::Size;

// Deleter for buffers from std::aligned_alloc, which are released with std::free rather than
// delete[].
struct Free {
  void operator()(void* p) const { std::free(p); }
};

// A tightly packed image: step is the row length in bytes and bytes() is the whole buffer. For
// example, 1280x1024 floats give a step of 5120 and 5,242,880 bytes.
template <class T>
struct Image {
  std::unique_ptr<T[], Free> data;
  int32_t step;
  Size size;
  int64_t bytes() const { return int64_t{step} * size.height; }
};

template <class T>
Image<T> make(Size s, uint32_t seed) {
  const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
  // Allocates 64-byte aligned storage with no row padding and fills it from a seeded mt19937, so
  // equal seeds give equal images.
  Image<T> img{std::unique_ptr<T[], Free>(static_cast<T*>(std::aligned_alloc(64, n * sizeof(T)))),
               static_cast<int32_t>(s.width * sizeof(T)), s};
  std::mt19937 rng(seed);
  // Pixels run from 20 to 219, fit both uint8_t and float, and are never 0 or 255.
  for (size_t i = 0; i < n; ++i) img.data[i] = static_cast<T>(rng() % 200 + 20);
  return img;
}

Size frame(const benchmark::State& st) {
  // The benchmark arguments are width then height, in the order given to Args({w, h}).
  return {static_cast<int32_t>(st.range(0)), static_cast<int32_t>(st.range(1))};
}

// Runs `op` on every iteration and reports `moved` bytes per call.
template <class Op>
void run(benchmark::State& st, int64_t moved, Op op) {
  for (auto _ : st) {
    imgprim::Status s = op();
    // DoNotOptimize keeps the status live and ClobberMemory makes the written image count as
    // observed, so the call cannot be dropped.
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  // Bytes processed are the iteration count times the bytes each call moves.
  st.SetBytesProcessed(st.iterations() * moved);
}

template <class T>
void BM_memcpy(benchmark::State& st) {
  auto a = make<T>(frame(st), 1), b = make<T>(frame(st), 2);
  // memcpy reads N bytes and writes N bytes, hence 2N.
  run(st, 2 * a.bytes(), [&] {
    std::memcpy(b.data.get(), a.data.get(), static_cast<size_t>(a.bytes()));
    return imgprim::kOk;
  });
}
void BM_memcpy_u8(benchmark::State& st) { BM_memcpy<uint8_t>(st); }
void BM_memcpy_f32(benchmark::State& st) { BM_memcpy<float>(st); }

void BM_set_u8(benchmark::State& st) {
  auto d = make<uint8_t>(frame(st), 1);
  // Set only writes, so it is charged one image size per call.
  run(st, d.bytes(), [&] { return imgprim::set_u8(7, d.data.get(), d.step, d.size); });
}
void BM_set_f32(benchmark::State& st) {
  auto d = make<float>(frame(st), 1);
  run(st, d.bytes(), [&] { return imgprim::set_f32(7, d.data.get(), d.step, d.size); });
}
void BM_set_masked_u8(benchmark::State& st) {
  auto d = make<uint8_t>(frame(st), 1), m = make<uint8_t>(frame(st), 2);
  // Turns the mask into 0/1: the 99 values from 121 to 219, out of the 200 possible, become 1, so
  // about half the pixels are set.
  for (int64_t i = 0; i < m.bytes(); ++i) m.data[i] = m.data[i] > 120 ? 1 : 0;
  // Charged as the mask read plus the destination read and written, which is three image sizes per
  // call.
  run(st, 3 * d.bytes(), [&] { return imgprim::set_masked_u8(0, d.data.get(), d.step, d.size, m.data.get(), m.step); });
}
void BM_copy_f32(benchmark::State& st) {
  auto a = make<float>(frame(st), 1), b = make<float>(frame(st), 2);
  run(st, 2 * a.bytes(), [&] { return imgprim::copy_f32(a.data.get(), a.step, b.data.get(), b.step, a.size); });
}
void BM_convert_u8_f32(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1);
  auto b = make<float>(frame(st), 2);
  // Mixed types: one byte is read and four are written per pixel, so the charge is a.bytes() +
  // b.bytes().
  run(st, a.bytes() + b.bytes(),
      [&] { return imgprim::convert_u8_f32(a.data.get(), a.step, b.data.get(), b.step, a.size); });
}
void BM_convert_f32_u8_near(benchmark::State& st) {
  auto a = make<float>(frame(st), 1);
  auto b = make<uint8_t>(frame(st), 2);
  run(st, a.bytes() + b.bytes(), [&] {
    return imgprim::convert_f32_u8(a.data.get(), a.step, b.data.get(), b.step, a.size, imgprim::RoundMode::kNear);
  });
}
void BM_sqr_f32_inplace(benchmark::State& st) {
  auto a = make<float>(frame(st), 1);
  // In-place kernels read and write the same image, so it is counted twice.
  run(st, 2 * a.bytes(), [&] { return imgprim::sqr_f32_inplace(a.data.get(), a.step, a.size); });
}
void BM_sqrt_f32_inplace(benchmark::State& st) {
  auto a = make<float>(frame(st), 1);
  run(st, 2 * a.bytes(), [&] { return imgprim::sqrt_f32_inplace(a.data.get(), a.step, a.size); });
}
void BM_abs_f32(benchmark::State& st) {
  auto a = make<float>(frame(st), 1), b = make<float>(frame(st), 2);
  run(st, 2 * a.bytes(), [&] { return imgprim::abs_f32(a.data.get(), a.step, b.data.get(), b.step, a.size); });
}
void BM_mul_c_f32_inplace(benchmark::State& st) {
  auto a = make<float>(frame(st), 1);
  // Multiplying by 1.0f leaves the data unchanged, so every iteration sees the same values.
  run(st, 2 * a.bytes(), [&] { return imgprim::mul_c_f32_inplace(1.0f, a.data.get(), a.step, a.size); });
}
void BM_sub_f32(benchmark::State& st) {
  auto a = make<float>(frame(st), 1), b = make<float>(frame(st), 2), c = make<float>(frame(st), 3);
  run(st, 3 * a.bytes(),
      [&] { return imgprim::sub_f32(a.data.get(), a.step, b.data.get(), b.step, c.data.get(), c.step, a.size); });
}
void BM_sub_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1), b = make<uint8_t>(frame(st), 2), c = make<uint8_t>(frame(st), 3);
  // A scale factor of 0 gives the plain saturated difference b - a.
  run(st, 3 * a.bytes(),
      [&] { return imgprim::sub_u8(a.data.get(), a.step, b.data.get(), b.step, c.data.get(), c.step, a.size, 0); });
}
void BM_abs_diff_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1), b = make<uint8_t>(frame(st), 2), c = make<uint8_t>(frame(st), 3);
  run(st, 3 * a.bytes(),
      [&] { return imgprim::abs_diff_u8(a.data.get(), a.step, b.data.get(), b.step, c.data.get(), c.step, a.size); });
}
void BM_add_weighted_u8_f32(benchmark::State& st) {
  auto s = make<uint8_t>(frame(st), 1);
  auto t = make<float>(frame(st), 2);
  // The u8 source is read once and the float target is read and written: 1 + 4 + 4 bytes per
  // pixel.
  run(st, s.bytes() + 2 * t.bytes(),
      [&] { return imgprim::add_weighted_u8_f32_inplace(s.data.get(), s.step, t.data.get(), t.step, s.size, 0.05f); });
}
void BM_add_weighted_f32(benchmark::State& st) {
  auto s = make<float>(frame(st), 1), t = make<float>(frame(st), 2);
  run(st, 3 * t.bytes(),
      [&] { return imgprim::add_weighted_f32_inplace(s.data.get(), s.step, t.data.get(), t.step, s.size, 0.05f); });
}
void BM_compare_c_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1), b = make<uint8_t>(frame(st), 2);
  run(st, 2 * a.bytes(), [&] {
    // A threshold of 120 splits the 20..219 pixels roughly in half, so both outputs occur.
    return imgprim::compare_c_u8(a.data.get(), a.step, 120, b.data.get(), b.step, a.size, imgprim::CompareOp::kGreater);
  });
}
void BM_threshold_val_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1);
  run(st, 2 * a.bytes(), [&] {
    // The first call lifts every pixel below 60 to 60. Later iterations find no pixel below 60 and
    // run on unchanged data.
    return imgprim::threshold_val_u8_inplace(a.data.get(), a.step, a.size, 60, 60, imgprim::CompareOp::kLess);
  });
}
void BM_max_index_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1);  // values 20..219: no early stop at 255
  uint8_t m;
  int32_t x, y;
  run(st, a.bytes(), [&] { return imgprim::max_index_u8(a.data.get(), a.step, a.size, &m, &x, &y); });
}
void BM_moments_u8(benchmark::State& st) {
  auto a = make<uint8_t>(frame(st), 1);
  int32_t n = 0;
  // The state size is queried for the kFast hint, and the buffer is allocated and initialised
  // once. Every call then refills the same state.
  imgprim::moment_state_size(imgprim::Hint::kFast, &n);
  std::unique_ptr<unsigned char[]> state(new unsigned char[static_cast<size_t>(n)]);
  imgprim::moment_init(state.get(), imgprim::Hint::kFast);
  run(st, a.bytes(), [&] { return imgprim::moments_u8(a.data.get(), a.step, a.size, state.get()); });
}
// The tracker's window: 2 * 30 + 1 pixels square.
void BM_moments_u8_window(benchmark::State& st) { BM_moments_u8(st); }

// Appended to a registration, it runs the benchmark at 1280x1024 and 2048x2048 and reports times
// in microseconds.
#define FRAMES ->Args({1280, 1024})->Args({2048, 2048})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_memcpy_u8) FRAMES;
BENCHMARK(BM_memcpy_f32) FRAMES;
BENCHMARK(BM_set_u8) FRAMES;
BENCHMARK(BM_set_f32) FRAMES;
BENCHMARK(BM_set_masked_u8) FRAMES;
BENCHMARK(BM_copy_f32) FRAMES;
BENCHMARK(BM_convert_u8_f32) FRAMES;
BENCHMARK(BM_convert_f32_u8_near) FRAMES;
BENCHMARK(BM_sqr_f32_inplace) FRAMES;
BENCHMARK(BM_sqrt_f32_inplace) FRAMES;
BENCHMARK(BM_abs_f32) FRAMES;
BENCHMARK(BM_mul_c_f32_inplace) FRAMES;
BENCHMARK(BM_sub_f32) FRAMES;
BENCHMARK(BM_sub_u8) FRAMES;
BENCHMARK(BM_abs_diff_u8) FRAMES;
BENCHMARK(BM_add_weighted_u8_f32) FRAMES;
BENCHMARK(BM_add_weighted_f32) FRAMES;
BENCHMARK(BM_compare_c_u8) FRAMES;
BENCHMARK(BM_threshold_val_u8) FRAMES;
BENCHMARK(BM_max_index_u8) FRAMES;
BENCHMARK(BM_moments_u8) FRAMES;
BENCHMARK(BM_moments_u8_window)->Args({61, 61})->Unit(benchmark::kMicrosecond);

}  // namespace
