// 8-bit <-> float conversions.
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

// Adding and subtracting 2^23 rounds a value in [0, 2^23) to an integer in
// the current (default: nearest, ties to even) rounding mode, without a
// rounding instruction that plain x86-64 lacks. Valid because the build
// never allows reassociation (no -ffast-math).
inline float round_near_even(float v) {
  constexpr float kShift = 8388608.0f;  // 2^23
  return (v + kShift) - kShift;
}

}  // namespace

Status convert_u8_f32(const uint8_t* src, int32_t src_step, float* dst, int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  map1(src, src_step, dst, dst_step, size, [](uint8_t v) { return static_cast<float>(v); });
  return kOk;
}

Status convert_f32_u8(const float* src, int32_t src_step, uint8_t* dst, int32_t dst_step, Size size,
                      RoundMode mode) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  switch (mode) {
    case RoundMode::kNear:
    case RoundMode::kHintAccurate:
      map1(src, src_step, dst, dst_step, size, [](float v) {
        return static_cast<uint8_t>(static_cast<int32_t>(round_near_even(clamp_u8_range(v))));
      });
      return kOk;
    case RoundMode::kZero:
      map1(src, src_step, dst, dst_step, size,
           [](float v) { return static_cast<uint8_t>(static_cast<int32_t>(clamp_u8_range(v))); });
      return kOk;
    case RoundMode::kFinancial:
      map1(src, src_step, dst, dst_step, size, [](float v) {
        float c = clamp_u8_range(v);
        int32_t t = static_cast<int32_t>(c);
        // c - t is exact in this range, so the tie test is exact too.
        return static_cast<uint8_t>(t + (c - static_cast<float>(t) >= 0.5f ? 1 : 0));
      });
      return kOk;
  }
  return kErrRoundMode;
}

}  // namespace imgprim
