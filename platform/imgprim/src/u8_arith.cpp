// 8-bit subtraction and absolute difference.
#include "args.h"
#include "imgprim/imgprim.h"
#include "rows.h"

namespace imgprim {

using namespace detail;

namespace {

// v * 2^-sf rounded to nearest even, saturated to [0, 255]; v >= 0.
inline uint8_t scale_u8(int32_t v, int32_t sf) {
  // A negative sf doubles per step: v = 200 with sf = -1 gives 400, saturated to 255. With v <=
  // 255 and sf >= -8, the shift stays within 65280.
  if (sf < 0) {
    int32_t r = v << -sf;
    return static_cast<uint8_t>(r > 255 ? 255 : r);
  }
  int32_t q = v >> sf;
  // rem holds the bits shifted out and half is the tie value; sf must not be 0 here. For v = 5, sf
  // = 1: q = 2, rem = 1 = half, and q is even, so 2 stays. v = 3 gives q = 1, odd, so 2.
  int32_t rem = v - (q << sf);
  int32_t half = 1 << (sf - 1);
  q += (rem > half || (rem == half && (q & 1) != 0)) ? 1 : 0;
  return static_cast<uint8_t>(q > 255 ? 255 : q);
}

}  // namespace

IMGPRIM_DISPATCH Status sub_u8(const uint8_t* src1, int32_t src1_step, const uint8_t* src2, int32_t src2_step,
                               uint8_t* dst, int32_t dst_step, Size size, int32_t scale_factor) {
  if (Status st = first_error(check_image(src1, src1_step, size), check_image(src2, src2_step, size),
                              check_image(dst, dst_step, size)))
    return st;
  // The range is checked after the image checks, so an image error is reported first.
  if (scale_factor < -8 || scale_factor > 16) return kErrScaleFactor;
  // scale_u8 shifts 1 by sf - 1 and needs sf != 0, so zero takes a lambda that only subtracts with
  // a floor of 0.
  if (scale_factor == 0) {
    map2(src1, src1_step, src2, src2_step, dst, dst_step, size,
         [](uint8_t a, uint8_t b) -> uint8_t { return b > a ? static_cast<uint8_t>(b - a) : 0; });
  } else {
    map2(src1, src1_step, src2, src2_step, dst, dst_step, size,
         [scale_factor](uint8_t a, uint8_t b) -> uint8_t { return b > a ? scale_u8(b - a, scale_factor) : 0; });
  }
  return kOk;
}

IMGPRIM_DISPATCH Status abs_diff_u8(const uint8_t* src1, int32_t src1_step, const uint8_t* src2, int32_t src2_step,
                                    uint8_t* dst, int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src1, src1_step, size), check_image(src2, src2_step, size),
                              check_image(dst, dst_step, size)))
    return st;
  // Max minus min never goes below zero, so no clamp is needed: 10 and 250 give 240 whichever
  // image holds which.
  map2(src1, src1_step, src2, src2_step, dst, dst_step, size,
       [](uint8_t a, uint8_t b) -> uint8_t { return static_cast<uint8_t>((a > b ? a : b) - (a > b ? b : a)); });
  return kOk;
}

}  // namespace imgprim
