#include "image-tracker/ros/create_tracker.h"

#include <optional>
#include <utility>

#include "image-tracker/ros/ros_link.h"

namespace ros_link {

image_tracker::TrackerResult<image_tracker::Vireon> create_tracker(std::string_view camera_name, uint32_t width,
                                                                   uint32_t height, image_tracker::TrackingConfig config,
                                                                   q2::Sender<tarsio::CamArg> cam_args_tx,
                                                                   std::string_view version) {
  Q2_TRY(std::optional<uint8_t> bins, image_tracker::bins_from_env());
  Q2_TRY(RosLink link, RosInfo::create(camera_name, version, width, height, bins));
  return image_tracker::Vireon::from_link(std::move(link), width, height, std::move(config), std::move(cam_args_tx),
                                          bins);
}

}  // namespace ros_link
