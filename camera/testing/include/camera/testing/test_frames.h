#pragma once
// Frames with known contents for tests.
#include <cstdint>

#include "camera/camera_frame.h"

namespace camera::testing {

// The padding byte written after each row's pixels when stride > width.
inline constexpr uint8_t kPaddingByte = 0xEE;

// The value of pixel byte `x` of row `y` in frame number `n`.
inline uint8_t pattern_value(uint32_t x, uint32_t y, uint64_t n) { return static_cast<uint8_t>(x * 3 + y * 5 + n * 7); }

// A fixed host time for frame `n`: 2021-03-04 05:06:07.000000123 UTC + n x 10 ms.
Timestamp test_timestamp(uint64_t n);

// A frame of `width` x `height` pixels of one byte each, rows `stride`
// bytes apart (0: stride = width), pixels from `pattern_value`, padding
// bytes kPaddingByte. host_frame_number and block_id are `n`, the host time
// is test_timestamp(n), no device time.
CameraFrame make_frame(uint32_t width, uint32_t height, PixelFormat format = PixelFormat::MONO8, uint32_t stride = 0,
                       uint64_t n = 0);

}  // namespace camera::testing
