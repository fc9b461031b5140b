// 8-bit <-> float conversions.
#include <bit>
#include <cstddef>

#include "args.h"
#include "imgprim/imgprim.h"
#include "rows.h"

namespace imgprim {

using namespace detail;

namespace {

// Clamps to [0, 255]; NaN gives 0 (the comparison is false for NaN).
inline float clamp_u8_range(float v) {
  v = v > 0.0f ? v : 0.0f;
  return v < 255.0f ? v : 255.0f;
}

// Adding 2^23 to a value in [0, 2^23) rounds it to an integer in the
// current (default: nearest, ties to even) rounding mode, without a rounding
// instruction that plain x86-64 lacks.
constexpr float kShift = 8388608.0f;  // 2^23

// Clamps a chunk into a small buffer, then converts the buffer: written as
// two loops, both vectorise (fused, the compiler turns the clamp into
// branches around a float add it may not speculate).
template <class F>
[[gnu::always_inline]] inline void convert_line(const float* src, uint8_t* dst, ptrdiff_t n, F convert) {
  constexpr ptrdiff_t kChunk = 256;
  alignas(64) float clamped[kChunk];
  for (ptrdiff_t i = 0; i < n; i += kChunk) {
    const ptrdiff_t m = n - i < kChunk ? n - i : kChunk;
    const float* s = src + i;
    uint8_t* d = dst + i;
    for (ptrdiff_t x = 0; x < m; ++x) clamped[x] = clamp_u8_range(s[x]);
    for (ptrdiff_t x = 0; x < m; ++x) d[x] = convert(clamped[x]);
  }
}

template <class F>
[[gnu::always_inline]] inline void convert_clamped(const float* src, int32_t ss, uint8_t* dst, int32_t ds, Size s,
                                                   F convert) {
  if (dense<float>(ss, s) && dense<uint8_t>(ds, s))
    return convert_line(src, dst, ptrdiff_t{s.width} * s.height, convert);
  for (int32_t y = 0; y < s.height; ++y) convert_line(row(src, ss, y), row(dst, ds, y), s.width, convert);
}

}  // namespace

IMGPRIM_DISPATCH Status convert_u8_f32(const uint8_t* src, int32_t src_step, float* dst, int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  map1(src, src_step, dst, dst_step, size, [](uint8_t v) { return static_cast<float>(v); });
  return kOk;
}

IMGPRIM_DISPATCH Status convert_f32_u8(const float* src, int32_t src_step, uint8_t* dst, int32_t dst_step, Size size,
                                       RoundMode mode) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  switch (mode) {
    case RoundMode::kNear:
    case RoundMode::kHintAccurate:
      convert_clamped(src, src_step, dst, dst_step, size, [](float c) {
        // c + 2^23 holds the rounded integer in its low mantissa bits.
        return static_cast<uint8_t>(std::bit_cast<uint32_t>(c + kShift));
      });
      return kOk;
    case RoundMode::kZero:
      convert_clamped(src, src_step, dst, dst_step, size,
                      [](float c) { return static_cast<uint8_t>(static_cast<int32_t>(c)); });
      return kOk;
    case RoundMode::kFinancial:
      convert_clamped(src, src_step, dst, dst_step, size, [](float c) {
        int32_t t = static_cast<int32_t>(c);
        // c - t is exact in this range, so the tie test is exact too.
        return static_cast<uint8_t>(t + (c - static_cast<float>(t) >= 0.5f ? 1 : 0));
      });
      return kOk;
  }
  return kErrRoundMode;
}

}  // namespace imgprim
