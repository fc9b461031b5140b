#pragma once
// The shim's exception guard: an emulator exception becomes one line on
// standard error and the result code SHIM_ERROR_PYLON_EXCEPTION. Nothing
// else is caught.
#include "camera-emulator/exception.h"
#include "shim.h"

namespace camera_pylon::shim {

void report_exception(const camemu::GenericException& e);

template <class F>
ShimErrorCode guarded(F&& f) {
  try {
    f();
    return SHIM_NO_ERROR;
  } catch (const camemu::GenericException& e) {
    report_exception(e);
    return SHIM_ERROR_PYLON_EXCEPTION;
  }
}

// Opaque pointers are the emulator's objects.
template <class T, class S>
T* as(S* p) {
  return reinterpret_cast<T*>(p);
}

}  // namespace camera_pylon::shim

#define SHIM_REQUIRE(...)                           \
  do {                                              \
    const void* shim_ptrs_[] = {__VA_ARGS__};       \
    for (const void* shim_p_ : shim_ptrs_)          \
      if (!shim_p_) return SHIM_ERROR_NULL_POINTER; \
  } while (0)
