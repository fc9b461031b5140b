#pragma once
// The checks every wrapper makes before it hands pointers to the library.
#include <cstdint>

#include "fastimage/error.h"
#include "fastimage/image.h"
#include "imgprim/imgprim.h"

namespace fastimage::detail {

// Ok when a region of `size` lies inside the view: within its width and
// height and, row by row with its stride, within its buffer length. Sizes
// below 1 and strides shorter than a row pass: the library reports them
// with its own status without touching memory.
FastImageStatus check_region(uint64_t length, int32_t stride, int32_t width, int32_t height, size_t pixel_size,
                             FastImageSize size, const char* operand);

template <class V>
FastImageStatus check(const V& v, FastImageSize size, const char* operand) {
  using T = std::remove_cv_t<std::remove_pointer_t<decltype(v.data())>>;
  return check_region(v.length(), v.stride(), v.width(), v.height(), sizeof(T), size, operand);
}

// Ok for status 0, IppStatusError otherwise.
inline FastImageStatus from_status(imgprim::Status s) {
  if (s == imgprim::kOk) return {};
  return q2::Err(FastImageError(FastImageErrorKind::ipp_status(s)));
}

inline imgprim::Size lib_size(FastImageSize s) { return {s.width, s.height}; }

}  // namespace fastimage::detail
