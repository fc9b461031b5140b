/*
 * Serializes detected points into a fixed-layout binary datagram in native little-endian order. A
 * header holds the length-prefixed name, the start time, the frame number and the point count, and
 * one fixed-size record per point follows it. Coordinates are scaled by 2 and areas by 4 when bins
 * is 2.
 */
#include "tracker/datagram.h"

#include <bit>
#include <cstring>
#include <limits>

namespace tracker {
namespace {

static_assert(std::endian::native == std::endian::little, "the datagram is written in native byte order");

// The quiet NaN whose bytes on the wire are 00 00 00 00 00 00 F8 7F.
constexpr double kNoValue = std::bit_cast<double>(uint64_t{0x7FF8000000000000});

template <class T>
uint8_t* put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}

}  // namespace

TrackerStatus check_ros_name_length(std::string_view ros_name) {
  if (ros_name.size() > kMaxRosNameLength)
    return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::InputTooLong));
  return {};
}

TrackerStatus write_detection_datagram(std::vector<uint8_t>& out, std::string_view ros_name, double t_start,
                                       uint64_t host_frame_number, std::span<const DetectedPoint> points,
                                       std::optional<uint8_t> bins) {
  Q2_TRY_VOID(check_ros_name_length(ros_name));
  // Example: with bins 2, x 10.5 becomes 21.0 and area 3 becomes 12. Any other bins value, or
  // none, leaves both unchanged.
  const double s = bins == 2 ? 2.0 : 1.0;
  const double area_scale = s * s;

  // Zero-filling first leaves the padding and unused name bytes zero, since the writes below skip
  // over them.
  out.assign(kDatagramHeaderSize + kDatagramPointSize * points.size(), 0);
  uint8_t* p = out.data();
  *p = static_cast<uint8_t>(ros_name.size());
  if (!ros_name.empty()) std::memcpy(p + 1, ros_name.data(), ros_name.size());
  p += 30 + 8;  // name field, then a u64 0
  p = put(p, t_start);
  // Frame numbers above 32 bits keep only their low 32 bits.
  p = put(p, static_cast<uint32_t>(host_frame_number));
  p = put(p, static_cast<uint32_t>(points.size()));
  p += 4;

  for (const DetectedPoint& pt : points) {
    p = put(p, pt.x * s);
    p = put(p, pt.y * s);
    p = put(p, pt.area * area_scale);
    p = put(p, pt.orientation ? pt.orientation->slope : kNoValue);
    p = put(p, pt.orientation ? pt.orientation->eccentricity : kNoValue);
    p = put(p, static_cast<uint8_t>(pt.orientation ? 1 : 0));
    p = put(p, pt.peak_pixel);
    p = put(p, static_cast<double>(pt.bg_mean));
    p = put(p, static_cast<double>(pt.bg_mean_sq));
  }
  return {};
}

}  // namespace tracker
