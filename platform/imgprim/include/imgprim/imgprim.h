#pragma once
// imgprim: a small library of single-channel image primitives on 8-bit
// unsigned and 32-bit float pixels.
//
// Every image is a pointer to its first pixel, a row step in bytes and a
// size. Every operation returns a status: 0 on success, a positive value for
// a warning (the operation still completed), a negative value for an error
// (nothing, or only part of the image, was written). status_text() gives the
// text of each status.
#include <cstddef>
#include <cstdint>

namespace imgprim {

using Status = int32_t;

// Statuses this library reports.
enum : Status {
  kOk = 0,
  kWarnSqrtNegative = 1,  // square root of a negative pixel (result NaN)
  kErrNullPointer = -1,
  kErrSize = -2,  // width or height not positive
  kErrStep = -3,  // row step not positive, too small for the width or misaligned
  kErrRoundMode = -4,
  kErrCompareOp = -5,
  kErrHint = -6,
  kErrMomentOrder = -7,  // m + n above 3 (or negative)
  kErrChannel = -8,
  kErrMomentState = -9,  // state not initialised by moment_init
  kErrDivByZero = -10,   // central moment of an image whose zeroth moment is 0
  kErrScaleFactor = -11,
};

// The status's text; every status number has one (unknown numbers get a
// generic text naming the number's class).
const char* status_text(Status s);

struct Size {
  int32_t width;
  int32_t height;
};

struct Point {
  int32_t x;
  int32_t y;
};

// Conversion rounding. kRoundHintAccurate asks for the most accurate result,
// which for these conversions is rounding to nearest, ties to even.
enum class RoundMode : int32_t {
  kZero = 0,       // toward zero
  kNear = 1,       // to nearest, ties to even
  kFinancial = 2,  // to nearest, ties away from zero
  kHintAccurate = 16,
};

enum class CompareOp : int32_t {
  kLess = 0,
  kLessEq = 1,
  kEq = 2,
  kGreaterEq = 3,
  kGreater = 4,
};

enum class Hint : int32_t { kNone = 0, kFast = 1, kAccurate = 2 };

struct Version {
  int32_t major;
  int32_t minor;
  int32_t build;     // third number
  const char* name;  // library name
  const char* text;  // "2017.0.3"
};

// Library start-up; safe to call more than once.
Status init();
// The version record of this build (never null).
const Version* version();

// ---- set and copy ---------------------------------------------------------
Status set_u8(uint8_t value, uint8_t* dst, int32_t dst_step, Size size);
Status set_f32(float value, float* dst, int32_t dst_step, Size size);
// dst = value where mask != 0; other pixels unchanged.
Status set_masked_u8(uint8_t value, uint8_t* dst, int32_t dst_step, Size size, const uint8_t* mask, int32_t mask_step);
Status copy_f32(const float* src, int32_t src_step, float* dst, int32_t dst_step, Size size);

// ---- conversions ----------------------------------------------------------
Status convert_u8_f32(const uint8_t* src, int32_t src_step, float* dst, int32_t dst_step, Size size);
// Saturating: values >= 255 give 255, values <= 0 and NaN give 0; others are
// rounded by `mode`.
Status convert_f32_u8(const float* src, int32_t src_step, uint8_t* dst, int32_t dst_step, Size size, RoundMode mode);

// ---- float arithmetic (single precision) ----------------------------------
Status sqr_f32_inplace(float* srcdst, int32_t step, Size size);
// Negative pixels become NaN and the status is kWarnSqrtNegative.
Status sqrt_f32_inplace(float* srcdst, int32_t step, Size size);
Status abs_f32(const float* src, int32_t src_step, float* dst, int32_t dst_step, Size size);
Status mul_c_f32_inplace(float value, float* srcdst, int32_t step, Size size);
// dst = src2 - src1 (second minus first).
Status sub_f32(const float* src1, int32_t src1_step, const float* src2, int32_t src2_step, float* dst, int32_t dst_step,
               Size size);
// srcdst = srcdst + alpha * (src - srcdst).
Status add_weighted_u8_f32_inplace(const uint8_t* src, int32_t src_step, float* srcdst, int32_t srcdst_step, Size size,
                                   float alpha);
Status add_weighted_f32_inplace(const float* src, int32_t src_step, float* srcdst, int32_t srcdst_step, Size size,
                                float alpha);

// ---- 8-bit arithmetic -----------------------------------------------------
// dst = saturate((src2 - src1) * 2^-scale_factor), rounding to nearest even;
// scale_factor in [-8, 16].
Status sub_u8(const uint8_t* src1, int32_t src1_step, const uint8_t* src2, int32_t src2_step, uint8_t* dst,
              int32_t dst_step, Size size, int32_t scale_factor);
// dst = |src1 - src2|.
Status abs_diff_u8(const uint8_t* src1, int32_t src1_step, const uint8_t* src2, int32_t src2_step, uint8_t* dst,
                   int32_t dst_step, Size size);

// ---- comparisons ----------------------------------------------------------
// dst = 255 where (src op value) holds, else 0.
Status compare_c_u8(const uint8_t* src, int32_t src_step, uint8_t value, uint8_t* dst, int32_t dst_step, Size size,
                    CompareOp op);
// Pixels for which (pixel op threshold) holds become `value`; op is kLess or
// kGreater.
Status threshold_val_u8_inplace(uint8_t* srcdst, int32_t step, Size size, uint8_t threshold, uint8_t value,
                                CompareOp op);

// ---- statistics -----------------------------------------------------------
// The largest pixel and its first position in row order (lowest row, then
// lowest column).
Status max_index_u8(const uint8_t* src, int32_t src_step, Size size, uint8_t* max, int32_t* x, int32_t* y);

// ---- moments ----------------------------------------------------------------
// A moment state is a caller-owned byte buffer of moment_state_size() bytes
// (any alignment), prepared by moment_init.
Status moment_state_size(Hint hint, int32_t* size);
Status moment_init(void* state, Hint hint);
// Spatial moments M(m, n) = sum x^m y^n I(x, y), m + n <= 3, with x and y
// counted from the first column and row; the sums are exact.
Status moments_u8(const uint8_t* src, int32_t src_step, Size size, void* state);
// sum (x + offset.x)^m (y + offset.y)^n I(x, y).
Status spatial_moment(const void* state, int32_t m, int32_t n, int32_t channel, Point offset, double* value);
// sum (x - xc)^m (y - yc)^n I(x, y), xc = M10 / M00, yc = M01 / M00.
Status central_moment(const void* state, int32_t m, int32_t n, int32_t channel, double* value);

}  // namespace imgprim
