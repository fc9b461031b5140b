#pragma once
// One wrapper per image-primitive operation. Each takes its images as views
// (owned images convert), the size of the region to process and the scalar
// arguments; it returns nothing on success and IppStatusError for any
// non-zero library status, warnings included. A region that does not fit an
// operand's view is refused (kind Msg) before any pixel is touched.
#include <cstdint>

#include "fastimage/error.h"
#include "fastimage/image.h"

namespace fastimage {

// Rounding of float to 8-bit conversion, with the library's codes.
enum class RoundMode : int32_t {
  Zero = 0,       // toward zero
  Near = 1,       // to nearest, ties to even
  Financial = 2,  // to nearest, ties away from zero
  HintAccurate = 16,
};

// Comparison of the compare and threshold operations, with the library's codes.
enum class CompareOp : int32_t {
  Less = 0,
  LessEq = 1,
  Eq = 2,
  GreaterEq = 3,
  Greater = 4,
};

using ViewU8 = ImageView<uint8_t>;
using ViewF32 = ImageView<float>;
using ViewMutU8 = ImageViewMut<uint8_t>;
using ViewMutF32 = ImageViewMut<float>;

// dst = value.
FastImageStatus set_u8(uint8_t value, ViewMutU8 dst, FastImageSize size);
FastImageStatus set_f32(float value, ViewMutF32 dst, FastImageSize size);
// dst = value where mask != 0; other pixels unchanged.
FastImageStatus set_masked_u8(uint8_t value, ViewMutU8 dst, ViewU8 mask, FastImageSize size);
FastImageStatus copy_f32(ViewF32 src, ViewMutF32 dst, FastImageSize size);

// dst = exact value of src.
FastImageStatus convert_u8_f32(ViewU8 src, ViewMutF32 dst, FastImageSize size);
// dst = src rounded by `mode`, saturated to [0, 255] (NaN gives 0).
FastImageStatus convert_f32_u8(ViewF32 src, ViewMutU8 dst, RoundMode mode, FastImageSize size);

// x <- x^2.
FastImageStatus sqr_f32_inplace(ViewMutF32 srcdst, FastImageSize size);
// x <- sqrt(x); a negative pixel becomes NaN and the call fails with the
// library's warning status (the other pixels are written).
FastImageStatus sqrt_f32_inplace(ViewMutF32 srcdst, FastImageSize size);
// dst = |src|.
FastImageStatus abs_f32(ViewF32 src, ViewMutF32 dst, FastImageSize size);
// x <- x * value.
FastImageStatus mul_c_f32_inplace(float value, ViewMutF32 srcdst, FastImageSize size);
// dst = src2 - src1 (second minus first).
FastImageStatus sub_f32(ViewF32 src1, ViewF32 src2, ViewMutF32 dst, FastImageSize size);
// dst = max(src2 - src1, 0), scaled by 2^-scale_factor (callers pass 0).
FastImageStatus sub_u8(ViewU8 src1, ViewU8 src2, ViewMutU8 dst, int32_t scale_factor, FastImageSize size);
// dst = |src1 - src2|.
FastImageStatus abs_diff_u8(ViewU8 src1, ViewU8 src2, ViewMutU8 dst, FastImageSize size);
// srcdst <- srcdst + alpha * (src - srcdst).
FastImageStatus add_weighted_u8_f32_inplace(ViewU8 src, ViewMutF32 srcdst, float alpha, FastImageSize size);
FastImageStatus add_weighted_f32_inplace(ViewF32 src, ViewMutF32 srcdst, float alpha, FastImageSize size);

// dst = 255 where (src op value), else 0.
FastImageStatus compare_c_u8(ViewU8 src, uint8_t value, ViewMutU8 dst, CompareOp op, FastImageSize size);
// Pixels for which (pixel op threshold) holds become `value`; op is Less or Greater.
FastImageStatus threshold_val_u8_inplace(ViewMutU8 srcdst, uint8_t threshold, uint8_t value, CompareOp op,
                                         FastImageSize size);

struct MaxIndex {
  uint8_t value;
  int32_t x;  // column of the first occurrence in row order
  int32_t y;  // row
  bool operator==(const MaxIndex&) const = default;
};
// The largest pixel and its first position (lowest row, then lowest column).
FastImageResult<MaxIndex> max_index_u8(ViewU8 src, FastImageSize size);

}  // namespace fastimage
