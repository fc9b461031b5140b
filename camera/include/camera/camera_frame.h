#pragma once
// One grabbed image. Frames own their pixels and move from the camera to the
// consumers; copying is explicit (`clone`) so no copy happens by accident on
// the frame path. A frame filled from a buffer pool gives its pixel buffer
// back to that pool when it goes, whichever thread is the last to hold it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "camera/frame_roi.h"
#include "camera/pixel_format.h"

namespace q2 {
class BufferPool;
}

namespace camera {

// A UTC wall-clock time to the nanosecond.
using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Seconds since 1970-01-01 00:00:00 UTC as a double: whole seconds (as a
// signed 64-bit count) plus the nanoseconds of the second times 1e-9.
double timestamp_to_f64(Timestamp t);

struct CameraFrame {
  std::vector<uint8_t> image_data;  // rows `stride` bytes apart
  std::optional<uint64_t> block_id;
  uint64_t host_frame_number = 0;
  FrameROI roi;
  uint32_t stride = 0;
  std::optional<Timestamp> device_timestamp;
  Timestamp host_timestamp{};
  PixelFormat pixel_format = PixelFormat::MONO8;
  // Where `image_data` goes when the frame is destroyed or assigned over
  // (none: it is freed).
  std::shared_ptr<q2::BufferPool> buffer_pool;

  CameraFrame() = default;
  CameraFrame(CameraFrame&&) noexcept = default;
  CameraFrame& operator=(CameraFrame&& o) noexcept;
  CameraFrame(const CameraFrame&) = delete;
  CameraFrame& operator=(const CameraFrame&) = delete;
  ~CameraFrame();

  // A deep copy, pixels included (in a buffer of its own, not the pool's).
  CameraFrame clone() const;

  uint32_t width() const { return roi.width; }
  uint32_t height() const { return roi.height; }
  // True when `image_data` holds height x stride bytes, so every row can be
  // read in full. Image operations refuse frames where this is false.
  bool has_complete_rows() const {
    return static_cast<uint64_t>(image_data.size()) >= static_cast<uint64_t>(roi.height) * stride;
  }
};

}  // namespace camera
