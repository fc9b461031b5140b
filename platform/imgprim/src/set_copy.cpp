// Set, masked set and copy.
#include <cstring>

#include "args.h"
#include "imgprim/imgprim.h"
#include "rows.h"

namespace imgprim {

using namespace detail;

Status set_u8(uint8_t value, uint8_t* dst, int32_t dst_step, Size size) {
  if (Status st = check_image(dst, dst_step, size)) return st;
  // Without row padding, one memset covers width * height bytes. Padded rows are set one at a
  // time, so their padding bytes keep their values.
  if (dense<uint8_t>(dst_step, size)) {
    std::memset(dst, value, static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
    return kOk;
  }
  for (int32_t y = 0; y < size.height; ++y) std::memset(row(dst, dst_step, y), value, static_cast<size_t>(size.width));
  return kOk;
}

IMGPRIM_DISPATCH Status set_f32(float value, float* dst, int32_t dst_step, Size size) {
  if (Status st = check_image(dst, dst_step, size)) return st;
  // The old pixel is ignored. Going through map_inplace gives the same dense or per-row choice as
  // the other float kernels.
  map_inplace(dst, dst_step, size, [value](float) { return value; });
  return kOk;
}

IMGPRIM_DISPATCH Status set_masked_u8(uint8_t value, uint8_t* dst, int32_t dst_step, Size size, const uint8_t* mask,
                                      int32_t mask_step) {
  if (Status st = first_error(check_image(dst, dst_step, size), check_image(mask, mask_step, size))) return st;
  // Every pixel is rewritten, with its old value where the mask byte is 0, so the select needs no
  // branch. Any nonzero mask byte, not only 255, selects value.
  map_inplace_with(dst, dst_step, mask, mask_step, size,
                   [value](uint8_t d, uint8_t m) -> uint8_t { return m != 0 ? value : d; });
  return kOk;
}

Status copy_f32(const float* src, int32_t src_step, float* dst, int32_t dst_step, Size size) {
  if (Status st = first_error(check_image(src, src_step, size), check_image(dst, dst_step, size))) return st;
  const size_t row_bytes = static_cast<size_t>(size.width) * sizeof(float);
  // The same buffer with the same step would copy each pixel onto itself, so the function returns
  // before reading anything.
  if (src == dst && src_step == dst_step) return kOk;
  if (dense<float>(src_step, size) && dense<float>(dst_step, size)) {
    // memmove accepts overlap between the source and destination ranges of each call.
    std::memmove(dst, src, row_bytes * static_cast<size_t>(size.height));
    return kOk;
  }
  for (int32_t y = 0; y < size.height; ++y) std::memmove(row(dst, dst_step, y), row(src, src_step, y), row_bytes);
  return kOk;
}

}  // namespace imgprim
