// Decoding of a sensor_msgs/SetCameraInfo request (one CameraInfo).
#include <fmt/format.h>

#include "common/utf8.h"
#include "ros-link/camera_info.h"
#include "tcpros.h"

namespace ros_link {
namespace {

using Text = q2::Result<q2::Unit, std::string>;

// The error text when the body runs out, naming the field that could not be read.
Text missing(std::string_view field) { return q2::Err(fmt::format("the body ends before {}", field)); }

// For fields the decoder checks but does not keep (header stamps, binning, roi).
Text skip_u32(tcpros::Reader& r, std::string_view field) {
  uint32_t v;
  return r.u32(&v) ? Text(q2::Unit{}) : missing(field);
}

// Widens the u32 into the u64 fields of RosCameraInfo.
Text read_u32(tcpros::Reader& r, std::string_view field, uint64_t* out) {
  uint32_t v;
  if (!r.u32(&v)) return missing(field);
  *out = v;
  return q2::Unit{};
}

// After the length-prefixed read, rejects text that is not UTF-8 and gives the offset of the first
// bad byte.
Text read_string(tcpros::Reader& r, std::string_view field, std::string* out) {
  if (!r.string(out)) return missing(field);
  if (auto at = q2::utf8_invalid_at(*out)) return q2::Err(fmt::format("{} is not UTF-8 at byte {}", field, *at));
  return q2::Unit{};
}

Text read_doubles(tcpros::Reader& r, std::string_view field, size_t count, std::vector<double>* out) {
  // Checked against the body before anything is reserved.
  if (r.left() / 8 < count) return missing(field);
  out->resize(count);
  for (double& v : *out) r.f64(&v);
  return q2::Unit{};
}

// rows*cols stays small: D is 1 x a u32 count, and K, R and P are fixed at 9, 9 and 12 values.
Text read_matrix(tcpros::Reader& r, std::string_view field, uint64_t rows, uint64_t cols, RosMatrix* out) {
  out->rows = rows;
  out->cols = cols;
  return read_doubles(r, field, rows * cols, &out->data);
}

}  // namespace

RosMatrix RosMatrix::make(uint64_t rows, uint64_t cols, std::span<const double> values) {
  return RosMatrix{rows, cols, std::vector<double>(values.begin(), values.end())};
}

// Reads the CameraInfo fields in wire order and refuses a body that is short, has bad UTF-8 or has
// bytes left over.
q2::Result<RosCameraInfo, std::string> decode_camera_info_request(std::span<const uint8_t> body) {
  tcpros::Reader r(body);
  RosCameraInfo info;
  std::string frame_id;
  Q2_TRY_VOID(skip_u32(r, "header.seq"));
  Q2_TRY_VOID(skip_u32(r, "header.stamp.secs"));
  Q2_TRY_VOID(skip_u32(r, "header.stamp.nsecs"));
  // frame_id is read only so its UTF-8 is checked; it is then discarded.
  Q2_TRY_VOID(read_string(r, "header.frame_id", &frame_id));
  Q2_TRY_VOID(read_u32(r, "height", &info.image_height));
  Q2_TRY_VOID(read_u32(r, "width", &info.image_width));
  Q2_TRY_VOID(read_string(r, "distortion_model", &info.distortion_model));
  uint64_t d_count = 0;
  Q2_TRY_VOID(read_u32(r, "D", &d_count));
  // Only D has a count on the wire; K, R and P have fixed sizes and no length in front.
  Q2_TRY_VOID(read_matrix(r, "D", 1, d_count, &info.distortion_coefficients));
  Q2_TRY_VOID(read_matrix(r, "K", 3, 3, &info.camera_matrix));
  Q2_TRY_VOID(read_matrix(r, "R", 3, 3, &info.rectification_matrix));
  Q2_TRY_VOID(read_matrix(r, "P", 3, 4, &info.projection_matrix));
  for (const char* field : {"binning_x", "binning_y", "roi.x_offset", "roi.y_offset", "roi.height", "roi.width"})
    Q2_TRY_VOID(skip_u32(r, field));
  uint8_t do_rectify;
  // do_rectify is read only to reach the body's end; its value is dropped.
  if (!r.u8(&do_rectify)) return q2::Err(std::string("the body ends before roi.do_rectify"));
  if (r.left() != 0) return q2::Err(fmt::format("{} bytes left after the last field", r.left()));
  return info;
}

}  // namespace ros_link
