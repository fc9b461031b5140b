// sensor_msgs/Image records of camera images.
#include "ros-link/image_message.h"

#include <algorithm>

namespace ros_link {

RosImage mono_to_ros_image(const fastimage::ImageView<uint8_t>& view) {
  RosImage m;
  const auto width = static_cast<uint32_t>(std::max(view.width(), 0));
  const auto height = static_cast<uint32_t>(std::max(view.height(), 0));
  m.height = height;
  m.width = width;
  m.encoding = "mono8";
  m.step = width;
  // One copy of the pixels into storage reserved once.
  m.data.reserve(size_t{width} * height);
  for (int32_t y = 0; y < view.height(); ++y) {
    auto row = view.row(y);  // checked against the view's buffer
    m.data.insert(m.data.end(), row.begin(), row.end());
  }
  return m;
}

}  // namespace ros_link
