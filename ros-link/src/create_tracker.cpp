/*
 * Builds a Vireon tracker for one camera: reads the optional binning from the environment, creates
 * the ROS link for the camera's name and size with it, and hands the link and the same bins to the
 * tracker; any failing step returns its error at once.
 */
#include "ros-link/create_tracker.h"

#include <optional>
#include <utility>

#include "ros-link/ros_link.h"

namespace ros_link {

tracker::TrackerResult<tracker::Vireon> create_tracker(std::string_view camera_name, uint32_t width, uint32_t height,
                                                       tracker::TrackingConfig config,
                                                       q2::Sender<::wire::CamArg> cam_args_tx,
                                                       std::string_view version) {
  Q2_TRY(std::optional<uint8_t> bins, tracker::bins_from_env());
  Q2_TRY(RosLink link, RosInfo::create(camera_name, version, width, height, bins));
  return tracker::Vireon::from_link(std::move(link), width, height, std::move(config), std::move(cam_args_tx), bins);
}

}  // namespace ros_link
