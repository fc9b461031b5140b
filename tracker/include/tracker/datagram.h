#pragma once
// The detection datagram the tracker sends to the coordinating node for
// every searched frame: a 58-byte header (name, time, frame, point count)
// and one 58-byte record per point, all little-endian.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tracker/detect_points.h"
#include "tracker/error.h"

namespace tracker {

inline constexpr size_t kDatagramHeaderSize = 58;
inline constexpr size_t kDatagramPointSize = 58;
// The name field holds a length byte and up to 29 name bytes.
inline constexpr size_t kMaxRosNameLength = 29;

// Fails with InputTooLong when `ros_name` does not fit the name field.
TrackerStatus check_ros_name_length(std::string_view ros_name);

// Writes the whole datagram into `out` (cleared first; its capacity is
// reused). `bins` 2 doubles x and y to full-resolution pixels and scales
// the area by 4 (the binned pixel covers 2 x 2 sensor pixels); absent or 1
// leaves them as detected. Fails with InputTooLong for a name of 30 bytes
// or more, writing nothing.
TrackerStatus write_detection_datagram(std::vector<uint8_t>& out, std::string_view ros_name, double t_start,
                                       uint64_t host_frame_number, std::span<const DetectedPoint> points,
                                       std::optional<uint8_t> bins);

}  // namespace tracker
