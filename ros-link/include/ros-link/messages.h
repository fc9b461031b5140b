#pragma once
// The ROS link's texts and bytes of what travels between the tracker and
// the link: debug texts of tracker commands, the body of an image message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ros-link/tracker_types.h"

namespace ros_link {

// `SetGainDb(6.0)`, `GetImage`, `SetTriggerClockModel(TriggerClockModel { gain: 1e-6, offset: 3.5 })`.
std::string debug(const TrackerCommand& c);

// Appends the image's ROS serialization (little-endian, field order, strings
// and data with their u32 byte counts; no length in front of the body).
void write_image_msg(const RosImage& image, std::vector<uint8_t>& out);
// The size write_image_msg appends.
size_t image_msg_size(const RosImage& image);

}  // namespace ros_link
