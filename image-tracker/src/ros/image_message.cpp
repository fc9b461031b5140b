// sensor_msgs/Image records of camera images.
#include "image-tracker/ros/image_message.h"

#include <algorithm>

namespace image_tracker {

RosImage mono_to_ros_image(const fastimage::ImageView<uint8_t>& view) {
  RosImage m;
  const auto width = static_cast<uint32_t>(std::max(view.width(), 0));
  const auto height = static_cast<uint32_t>(std::max(view.height(), 0));
  m.height = height;
  m.width = width;
  m.encoding = "mono8";
  m.step = width;
  // One copy of the pixels: sized once, rows written in place.
  m.data.resize(size_t{width} * height);
  uint8_t* out = m.data.data();
  for (int32_t y = 0; y < view.height(); ++y, out += width) {
    auto row = view.row(y);  // checked against the view's buffer
    std::copy(row.begin(), row.end(), out);
  }
  return m;
}

}  // namespace image_tracker
