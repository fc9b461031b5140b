/*
 * Implements the pooled ownership of frame pixels: destruction and move assignment hand the old
 * buffer back to the frame's pool, while clone copies the pixels into a frame with no pool.
 */
#include "camera/camera_frame.h"

#include <fmt/format.h>

#include "common/buffer_pool.h"

namespace camera {

double timestamp_to_f64(Timestamp t) {
  using namespace std::chrono;
  // floor keeps the nanosecond part in [0, 1e9) for times before 1970 too.
  auto secs = floor<seconds>(t);
  auto nanos = (t - secs).count();
  // E.g. half a second before 1970: secs is -1 s, nanos is 500000000, so the result is -1 + 0.5 =
  // -0.5.
  return static_cast<double>(secs.time_since_epoch().count()) + static_cast<double>(nanos) * 1e-9;
}

CameraFrame& CameraFrame::operator=(CameraFrame&& o) noexcept {
  if (this == &o) return *this;
  // Returns this frame's own buffer before taking o's, and moving o.buffer_pool leaves o without a
  // pool, so o's destructor hands nothing back and each buffer returns to a pool at most once.
  if (buffer_pool) buffer_pool->give_back(std::move(image_data));
  image_data = std::move(o.image_data);
  block_id = o.block_id;
  host_frame_number = o.host_frame_number;
  roi = o.roi;
  stride = o.stride;
  device_timestamp = o.device_timestamp;
  host_timestamp = o.host_timestamp;
  pixel_format = o.pixel_format;
  buffer_pool = std::move(o.buffer_pool);
  return *this;
}

CameraFrame::~CameraFrame() {
  if (buffer_pool) buffer_pool->give_back(std::move(image_data));
}

CameraFrame CameraFrame::clone() const {
  CameraFrame f;
  f.image_data = image_data;
  f.block_id = block_id;
  f.host_frame_number = host_frame_number;
  f.roi = roi;
  f.stride = stride;
  f.device_timestamp = device_timestamp;
  f.host_timestamp = host_timestamp;
  f.pixel_format = pixel_format;
  return f;
}

std::string FrameROI::debug() const {
  return fmt::format("FrameROI {{ xmin: {}, ymin: {}, width: {}, height: {} }}", xmin, ymin, width, height);
}

}  // namespace camera
