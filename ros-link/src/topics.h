#pragma once
// The node's own topics and services besides the coordinating node's:
// the trigger-clock and frame-offset subscriptions (each with its own
// sender of the tracker command channel), the camera-calibration service
// and the image topic. The two subscriptions and the service each have a
// handler thread of their own. They stay in force until the process ends.
#include <memory>
#include <string>

#include "common/channel.h"
#include "ros-link/ros_link.h"
#include "ros_node.h"

namespace ros_link {

// The publisher of the image topic; null while the topic is not advertised
// (periodic images are then dropped).
TrackerResult<std::unique_ptr<ImagePublisher>> start_topics_and_services(RosNode& node, const std::string& ros_name,
                                                                         const q2::Sender<TrackerCommand>& tx,
                                                                         const RosLinkOptions& options);

}  // namespace ros_link
