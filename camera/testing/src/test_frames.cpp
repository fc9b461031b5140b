/*
 * Builds deterministic frames for tests: pixel bytes come from pattern_value, padding fills each
 * row's tail, and host times are fixed per frame number, 10 ms apart.
 */
#include "camera/testing/test_frames.h"

#include <cstring>

namespace camera::testing {

Timestamp test_timestamp(uint64_t n) {
  using namespace std::chrono;
  // 2021-03-04T05:06:07.000000123Z
  constexpr int64_t kBaseNs = 1614834367LL * 1000000000LL + 123;
  return Timestamp(nanoseconds(kBaseNs) + milliseconds(10) * static_cast<int64_t>(n));
}

CameraFrame make_frame(uint32_t width, uint32_t height, PixelFormat format, uint32_t stride, uint64_t n) {
  if (stride == 0) stride = width;
  CameraFrame f;
  f.image_data.assign(static_cast<size_t>(stride) * height, kPaddingByte);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = f.image_data.data() + static_cast<size_t>(y) * stride;
    // The x < stride guard keeps writes inside a row when stride is below width. For example,
    // make_frame(3, 2, MONO8, 5, 1) gives 10 bytes, with bytes 3–4 and 8–9 left as padding.
    for (uint32_t x = 0; x < width && x < stride; ++x) row[x] = pattern_value(x, y, n);
  }
  f.block_id = n;
  f.host_frame_number = n;
  f.roi = FrameROI{0, 0, width, height};
  f.stride = stride;
  f.host_timestamp = test_timestamp(n);
  f.pixel_format = format;
  return f;
}

}  // namespace camera::testing
