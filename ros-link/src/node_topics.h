#pragma once
// The node's own topics and service on roscpp: the image topic, the
// trigger-clock and frame-offset subscriptions and the camera-calibration
// service. What is made stays in force until the process ends.
#include <functional>
#include <memory>
#include <string>

#include "common/channel.h"
#include "ros-link/ros_link.h"
#include "ros_node.h"

namespace ros_link {

// Each subscription has a handler thread of its own.
// "/trig1/time_model": every clock model becomes SetTriggerClockModel.
TrackerStatus subscribe_trigger_clock(RosNode& node, const q2::Sender<TrackerCommand>& tx);
// "/<ros_name>/frame_offset": every offset becomes SetFrameOffset.
TrackerStatus subscribe_frame_offset(RosNode& node, const std::string& ros_name, const q2::Sender<TrackerCommand>& tx);
// "<ros_name>/set_camera_info" (relative): stores each calibration as
// <home>/.ros/camera_info/<ros_name>.yaml, on a handler thread of its own
// (writing and syncing the file delays no subscription). `before_store`,
// when set, is called first in each call.
TrackerStatus advertise_camera_info_service(RosNode& node, const std::string& ros_name,
                                            std::function<void()> before_store = {});
// "<ros_name>/image_raw" (relative): sensor_msgs/Image. A subscriber that
// falls behind loses its oldest images; the publisher never waits for it.
TrackerResult<std::unique_ptr<ImagePublisher>> advertise_image_topic(RosNode& node, const std::string& ros_name);

// Writes one line to standard error whatever the log filter says (controls
// escaped).
void write_stderr_line(std::string_view text);

}  // namespace ros_link
