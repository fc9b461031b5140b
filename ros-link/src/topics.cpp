// The node's topics and service, made in start-up's order: the two
// subscriptions, the calibration service, the image topic.
#include "topics.h"

#include "node_topics.h"

namespace ros_link {

TrackerResult<std::unique_ptr<ImagePublisher>> start_topics_and_services(RosNode& node, const std::string& ros_name,
                                                                         const q2::Sender<TrackerCommand>& tx,
                                                                         const RosLinkOptions& options) {
  Q2_TRY_VOID(subscribe_trigger_clock(node, tx));
  Q2_TRY_VOID(subscribe_frame_offset(node, ros_name, tx));
  Q2_TRY_VOID(advertise_camera_info_service(node, ros_name, options.before_calibration_store));
  return advertise_image_topic(node, ros_name);
}

}  // namespace ros_link
