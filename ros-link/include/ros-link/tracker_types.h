#pragma once
// The tracker's types the ROS link works with: the error type and what
// travels on the link's channels. They belong to the tracker; the link
// depends on the tracker, never the other way round.
#include "tracker/error.h"
#include "tracker/link.h"

namespace ros_link {

using tracker::ImageTrackerError;
using tracker::ImageTrackerErrorKind;
using tracker::RecvTimeoutError;
using tracker::TrackerResult;
using tracker::TrackerStatus;
using tracker::TryRecvError;

namespace cmd = tracker::cmd;
using tracker::PeriodicImage;
using tracker::RequestedImage;
using tracker::RosImage;
using tracker::RosLink;
using tracker::ToRos;
using tracker::TrackerCommand;
using tracker::TriggerClockModel;

}  // namespace ros_link
