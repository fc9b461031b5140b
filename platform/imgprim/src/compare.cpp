// Comparison with a constant and threshold with a replacement value.
#include "args.h"
#include "imgprim/imgprim.h"
#include "rows.h"

namespace imgprim {

using namespace detail;

namespace {

// Wraps a predicate into a pixel function that gives 255 where the predicate holds and 0
// otherwise, and passes it with both images to map1.
template <class Pred>
void compare_with(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, Size s, Pred p) {
  map1(src, ss, dst, ds, s, [p](uint8_t v) -> uint8_t { return p(v) ? 255 : 0; });
}

}  // namespace

IMGPRIM_DISPATCH Status compare_c_u8(const uint8_t* src, int32_t src_step, uint8_t value, uint8_t* dst,
                                     int32_t dst_step, Size size, CompareOp op) {
  // Both images are checked before anything is written, and first_error reports the source's
  // status ahead of the destination's.
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  switch (op) {
    case CompareOp::kLess:
      compare_with(src, src_step, dst, dst_step, size, [value](uint8_t v) { return v < value; });
      return kOk;
    case CompareOp::kLessEq:
      compare_with(src, src_step, dst, dst_step, size, [value](uint8_t v) { return v <= value; });
      return kOk;
    case CompareOp::kEq:
      compare_with(src, src_step, dst, dst_step, size, [value](uint8_t v) { return v == value; });
      return kOk;
    case CompareOp::kGreaterEq:
      compare_with(src, src_step, dst, dst_step, size, [value](uint8_t v) { return v >= value; });
      return kOk;
    case CompareOp::kGreater:
      // With value 120, pixel 121 gives 255 and pixel 120 gives 0.
      compare_with(src, src_step, dst, dst_step, size, [value](uint8_t v) { return v > value; });
      return kOk;
  }
  // Reached only for an op outside the five enumerators, such as a cast integer, and nothing has
  // been written by then.
  return kErrCompareOp;
}

IMGPRIM_DISPATCH Status threshold_val_u8_inplace(uint8_t* srcdst, int32_t step, Size size, uint8_t threshold,
                                                 uint8_t value, CompareOp op) {
  if (Status st = check_image(srcdst, step, size)) return st;
  // Only kLess and kGreater are accepted. kEq and the other ops fall to kErrCompareOp with the
  // image untouched.
  switch (op) {
    case CompareOp::kLess:
      // For example, with threshold 60 and value 0, pixel 59 becomes 0 and pixel 60 stays.
      map_inplace(srcdst, step, size, [=](uint8_t v) { return v < threshold ? value : v; });
      return kOk;
    case CompareOp::kGreater:
      map_inplace(srcdst, step, size, [=](uint8_t v) { return v > threshold ? value : v; });
      return kOk;
    default:
      return kErrCompareOp;
  }
}

}  // namespace imgprim
