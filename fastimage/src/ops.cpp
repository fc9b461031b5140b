// The per-operation wrappers: region checks, one library call, status.
#include "fastimage/ops.h"

#include "imgprim/imgprim.h"
#include "region_check.h"

namespace fastimage {

using detail::check;
using detail::from_status;
using detail::lib_size;

// Each wrapper checks its operands in parameter order and returns the first that does not fit, so
// the message names that operand. Only then is the library called, once; any non-zero status,
// warnings included, becomes IppStatusError.
FastImageStatus set_u8(uint8_t value, ViewMutU8 dst, FastImageSize size) {
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::set_u8(value, dst.data(), dst.stride(), lib_size(size)));
}

FastImageStatus set_f32(float value, ViewMutF32 dst, FastImageSize size) {
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::set_f32(value, dst.data(), dst.stride(), lib_size(size)));
}

// The mask is checked against the same region as dst, since the library reads both over one size,
// each with its own stride.
FastImageStatus set_masked_u8(uint8_t value, ViewMutU8 dst, ViewU8 mask, FastImageSize size) {
  Q2_TRY_VOID(check(dst, size, "dst"));
  Q2_TRY_VOID(check(mask, size, "mask"));
  return from_status(
      imgprim::set_masked_u8(value, dst.data(), dst.stride(), lib_size(size), mask.data(), mask.stride()));
}

// Source and destination may have different strides, so each is checked separately against the
// shared region.
FastImageStatus copy_f32(ViewF32 src, ViewMutF32 dst, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::copy_f32(src.data(), src.stride(), dst.data(), dst.stride(), lib_size(size)));
}

FastImageStatus convert_u8_f32(ViewU8 src, ViewMutF32 dst, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::convert_u8_f32(src.data(), src.stride(), dst.data(), dst.stride(), lib_size(size)));
}

// The rounding mode is cast straight to the library's type, relying on RoundMode carrying the
// library's codes.
FastImageStatus convert_f32_u8(ViewF32 src, ViewMutU8 dst, RoundMode mode, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::convert_f32_u8(src.data(), src.stride(), dst.data(), dst.stride(), lib_size(size),
                                             static_cast<imgprim::RoundMode>(mode)));
}

FastImageStatus sqr_f32_inplace(ViewMutF32 srcdst, FastImageSize size) {
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::sqr_f32_inplace(srcdst.data(), srcdst.stride(), lib_size(size)));
}

// On a negative pixel the library still writes the other pixels and returns a warning status,
// which from_status turns into an error like any other.
FastImageStatus sqrt_f32_inplace(ViewMutF32 srcdst, FastImageSize size) {
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::sqrt_f32_inplace(srcdst.data(), srcdst.stride(), lib_size(size)));
}

FastImageStatus abs_f32(ViewF32 src, ViewMutF32 dst, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::abs_f32(src.data(), src.stride(), dst.data(), dst.stride(), lib_size(size)));
}

FastImageStatus mul_c_f32_inplace(float value, ViewMutF32 srcdst, FastImageSize size) {
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::mul_c_f32_inplace(value, srcdst.data(), srcdst.stride(), lib_size(size)));
}

// Operands reach the library in the order src1, src2, and the result is src2 - src1, so swapping
// them negates every pixel.
FastImageStatus sub_f32(ViewF32 src1, ViewF32 src2, ViewMutF32 dst, FastImageSize size) {
  Q2_TRY_VOID(check(src1, size, "src1"));
  Q2_TRY_VOID(check(src2, size, "src2"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::sub_f32(src1.data(), src1.stride(), src2.data(), src2.stride(), dst.data(), dst.stride(),
                                      lib_size(size)));
}

// scale_factor is passed through unchanged as the library's last argument.
FastImageStatus sub_u8(ViewU8 src1, ViewU8 src2, ViewMutU8 dst, int32_t scale_factor, FastImageSize size) {
  Q2_TRY_VOID(check(src1, size, "src1"));
  Q2_TRY_VOID(check(src2, size, "src2"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::sub_u8(src1.data(), src1.stride(), src2.data(), src2.stride(), dst.data(), dst.stride(),
                                     lib_size(size), scale_factor));
}

FastImageStatus abs_diff_u8(ViewU8 src1, ViewU8 src2, ViewMutU8 dst, FastImageSize size) {
  Q2_TRY_VOID(check(src1, size, "src1"));
  Q2_TRY_VOID(check(src2, size, "src2"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::abs_diff_u8(src1.data(), src1.stride(), src2.data(), src2.stride(), dst.data(),
                                          dst.stride(), lib_size(size)));
}

// alpha follows the size in the library call. With alpha 1 the accumulator becomes src; with alpha
// 0 it stays unchanged.
FastImageStatus add_weighted_u8_f32_inplace(ViewU8 src, ViewMutF32 srcdst, float alpha, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::add_weighted_u8_f32_inplace(src.data(), src.stride(), srcdst.data(), srcdst.stride(),
                                                          lib_size(size), alpha));
}

FastImageStatus add_weighted_f32_inplace(ViewF32 src, ViewMutF32 srcdst, float alpha, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::add_weighted_f32_inplace(src.data(), src.stride(), srcdst.data(), srcdst.stride(),
                                                       lib_size(size), alpha));
}

// The comparison code is cast to the library's type. For Less with value 10, a pixel of 9 gives
// 255 and a pixel of 10 gives 0.
FastImageStatus compare_c_u8(ViewU8 src, uint8_t value, ViewMutU8 dst, CompareOp op, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  Q2_TRY_VOID(check(dst, size, "dst"));
  return from_status(imgprim::compare_c_u8(src.data(), src.stride(), value, dst.data(), dst.stride(), lib_size(size),
                                           static_cast<imgprim::CompareOp>(op)));
}

// threshold and value follow the size in the library call. With Greater, threshold 100 and value
// 0, a pixel of 150 becomes 0 and a pixel of 100 stays.
FastImageStatus threshold_val_u8_inplace(ViewMutU8 srcdst, uint8_t threshold, uint8_t value, CompareOp op,
                                         FastImageSize size) {
  Q2_TRY_VOID(check(srcdst, size, "srcdst"));
  return from_status(imgprim::threshold_val_u8_inplace(srcdst.data(), srcdst.stride(), lib_size(size), threshold, value,
                                                       static_cast<imgprim::CompareOp>(op)));
}

FastImageResult<MaxIndex> max_index_u8(ViewU8 src, FastImageSize size) {
  Q2_TRY_VOID(check(src, size, "src"));
  // Zero-initialised so that every field is defined before the library writes the value, column
  // and row through the three pointers.
  MaxIndex m{0, 0, 0};
  Q2_TRY_VOID(from_status(imgprim::max_index_u8(src.data(), src.stride(), lib_size(size), &m.value, &m.x, &m.y)));
  return m;
}

}  // namespace fastimage
