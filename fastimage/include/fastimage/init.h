#pragma once
// Library start-up and version check.
#include <cstdint>

#include "fastimage/error.h"

namespace fastimage {

// The library version this wrapper is written for.
inline constexpr int32_t kRequiredMajor = 2017;
inline constexpr int32_t kRequiredMinor = 0;
inline constexpr int32_t kRequiredBuild = 3;

// Runs the library's start-up (a non-zero status gives IppStatusError) and
// checks its version record. Call once before any other operation.
FastImageStatus fastimage_init();

// Ok for 2017.0.3, MismatchedCompileRuntimeVersions for anything else.
FastImageStatus check_library_version(int32_t major, int32_t minor, int32_t build);

}  // namespace fastimage
