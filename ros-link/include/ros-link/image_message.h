#pragma once
// Camera images as sensor_msgs/Image records for the image topic and the
// coordinating node.
#include <cstdint>

#include "fastimage/image.h"
#include "ros-link/messages.h"

namespace ros_link {

// A mono8 record of the view: the first `width` bytes of every row, rows
// back to back (step = width); zero header (seq 0, stamp 0, no frame id).
RosImage mono_to_ros_image(const fastimage::ImageView<uint8_t>& view);

}  // namespace ros_link
