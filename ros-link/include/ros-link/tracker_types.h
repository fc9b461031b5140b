#pragma once
// The tracker's types the ROS link works with: the error type and what
// travels on the link's channels. They belong to the tracker; the link
// depends on the tracker, never the other way round.
#include "image-tracker/error.h"
#include "image-tracker/link.h"

namespace ros_link {

using image_tracker::ImageTrackerError;
using image_tracker::ImageTrackerErrorKind;
using image_tracker::RecvTimeoutError;
using image_tracker::TrackerResult;
using image_tracker::TrackerStatus;
using image_tracker::TryRecvError;

namespace cmd = image_tracker::cmd;
using image_tracker::PeriodicImage;
using image_tracker::RequestedImage;
using image_tracker::RosImage;
using image_tracker::RosLink;
using image_tracker::ToRos;
using image_tracker::TrackerCommand;
using image_tracker::TriggerClockModel;

}  // namespace ros_link
