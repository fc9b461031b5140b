#pragma once
// Argument checks and row addressing shared by the kernels.
#include <cstdint>
#include <type_traits>

#include "imgprim/imgprim.h"

// Kernels are compiled for the baseline instruction set and for AVX2; the
// loader picks the one the processor runs (results are the same: every
// operation is exactly rounded IEEE arithmetic and nothing is contracted).
// With Q2_NO_TARGET_CLONES (sanitizer builds) only the baseline is built.
#if defined(__x86_64__) && !defined(Q2_NO_TARGET_CLONES)
#define IMGPRIM_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define IMGPRIM_DISPATCH
#endif

namespace imgprim::detail {

inline bool size_ok(Size s) { return s.width > 0 && s.height > 0; }

// A row step must be positive, hold `width` pixels and keep every row of a
// float image aligned.
template <class T>
bool step_ok(int32_t step, Size s) {
  return step > 0 && static_cast<int64_t>(step) >= static_cast<int64_t>(s.width) * int64_t{sizeof(T)} &&
         step % static_cast<int32_t>(alignof(T)) == 0;
}

// Status for one image operand; kOk when usable.
template <class T>
Status check_image(const T* p, int32_t step, Size s) {
  if (!size_ok(s)) return kErrSize;
  if (p == nullptr) return kErrNullPointer;
  if (!step_ok<T>(step, s)) return kErrStep;
  return kOk;
}

// First failing status of several operands, in argument order.
template <class... Checks>
Status first_error(Checks... statuses) {
  Status result = kOk;
  ((result = (result == kOk ? statuses : result)), ...);
  return result;
}

template <class T>
T* row(T* base, int32_t step, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<int64_t>(step) * y);
}

}  // namespace imgprim::detail
