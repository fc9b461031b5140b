// Single-precision arithmetic on float images.
#include <cmath>
#include <limits>

#include "args.h"
#include "imgprim/imgprim.h"
#include "rows.h"

namespace imgprim {

using namespace detail;

// Squares each pixel in place; NaN stays NaN, and both infinities give +infinity with no warning,
// so any image that passes the check returns kOk.
IMGPRIM_DISPATCH Status sqr_f32_inplace(float* srcdst, int32_t step, Size size) {
  if (Status st = check_image(srcdst, step, size)) return st;
  map_inplace(srcdst, step, size, [](float v) { return v * v; });
  return kOk;
}

IMGPRIM_DISPATCH Status sqrt_f32_inplace(float* srcdst, int32_t step, Size size) {
  if (Status st = check_image(srcdst, step, size)) return st;
  // Count negatives in the same pass; the library is built with
  // -fno-math-errno so the square root is one vector instruction.
  int64_t negatives = 0;
  // Each call counts into a local and adds it to the shared total once, which keeps the captured
  // reference out of the per-element loop. Only v < 0 counts, so -0.0f (whose square root is
  // -0.0f) and NaN pass without the warning.
  auto line = [&negatives](float* p, ptrdiff_t n) {
    int64_t neg = 0;
    for (ptrdiff_t x = 0; x < n; ++x) {
      float v = p[x];
      neg += v < 0.0f ? 1 : 0;
      p[x] = std::sqrt(v);  // NaN for negative input
    }
    negatives += neg;
  };
  // Without row padding the image runs as one line: a 4x3 image with step 16 is a single line of
  // 12 floats.
  if (dense<float>(step, size)) {
    line(srcdst, ptrdiff_t{size.width} * size.height);
  } else {
    for (int32_t y = 0; y < size.height; ++y) line(row(srcdst, step, y), size.width);
  }
  // Negative inputs have already been overwritten with NaN; the warning code only reports that
  // this happened, and the image keeps the results.
  return negatives > 0 ? kWarnSqrtNegative : kOk;
}

IMGPRIM_DISPATCH Status abs_f32(const float* src, int32_t src_step, float* dst, int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  map1(src, src_step, dst, dst_step, size, [](float v) { return std::fabs(v); });
  return kOk;
}

IMGPRIM_DISPATCH Status mul_c_f32_inplace(float value, float* srcdst, int32_t step, Size size) {
  if (Status st = check_image(srcdst, step, size)) return st;
  map_inplace(srcdst, step, size, [value](float v) { return v * value; });
  return kOk;
}

IMGPRIM_DISPATCH Status sub_f32(const float* src1, int32_t src1_step, const float* src2, int32_t src2_step, float* dst,
                                int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src1, src1_step, size), check_image(src2, src2_step, size),
                              check_image(dst, dst_step, size)))
    return st;
  // The result is src2 - src1: with 1 in src1 and 4 in src2 the pixel becomes 3.
  map2(src1, src1_step, src2, src2_step, dst, dst_step, size, [](float a, float b) { return b - a; });
  return kOk;
}

namespace {

// T <- T + alpha * (S - T) for an 8-bit or float source S.
template <class S>
[[gnu::always_inline]] inline Status add_weighted(const S* src, int32_t src_step, float* srcdst, int32_t srcdst_step,
                                                  Size size, float alpha) {
  // No pixel is touched unless both image checks pass.
  if (Status st = first_error(check_image(src, src_step, size), check_image(srcdst, srcdst_step, size))) return st;
  // With alpha = 0.25, t = 100 and s = 200 the pixel becomes 100 + 0.25 * 100 = 125. Alpha 0 keeps
  // t, alpha 1 gives s up to float rounding, and 8-bit sources are widened to float before the
  // difference.
  map_inplace_with(srcdst, srcdst_step, src, src_step, size,
                   [alpha](float t, S s) { return t + alpha * (static_cast<float>(s) - t); });
  return kOk;
}

}  // namespace

// Both weighted-add entry points share add_weighted and differ only in the source element type.
IMGPRIM_DISPATCH Status add_weighted_u8_f32_inplace(const uint8_t* src, int32_t src_step, float* srcdst,
                                                    int32_t srcdst_step, Size size, float alpha) {
  return add_weighted(src, src_step, srcdst, srcdst_step, size, alpha);
}

IMGPRIM_DISPATCH Status add_weighted_f32_inplace(const float* src, int32_t src_step, float* srcdst, int32_t srcdst_step,
                                                 Size size, float alpha) {
  return add_weighted(src, src_step, srcdst, srcdst_step, size, alpha);
}

}  // namespace imgprim
