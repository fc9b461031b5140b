#pragma once
// The tracker error for a failed ROS call, carrying what went wrong.
#include <string>
#include <utility>

#include "tracker/error.h"

namespace ros_link {

inline tracker::ImageTrackerError ros_error(std::string text) {
  return tracker::ImageTrackerErrorKind::ros_client_error(std::move(text));
}

}  // namespace ros_link
