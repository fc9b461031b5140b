#pragma once
// The tracker's side of its link to the coordinating node: the commands it
// takes, the images it hands over, the trigger device's clock model, and the
// channel ends that starting the link gives it (RosLink). Plain types: the
// tracker needs nothing of ROS to use them; the ROS link fills and drains
// the channels (ros-link/).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"

namespace tracker {

// The trigger device's clock: a count C is the time gain * C + offset (s).
struct TriggerClockModel {
  double gain = 0.0;
  double offset = 0.0;
  bool operator==(const TriggerClockModel&) const = default;
};

namespace cmd {
struct GetImage {
  bool operator==(const GetImage&) const = default;
};
struct TakeBackground {
  bool operator==(const TakeBackground&) const = default;
};
struct SetCollectingBackground {
  bool value;
  bool operator==(const SetCollectingBackground&) const = default;
};
struct SetExpectedTriggerFramerate {
  float value;
  bool operator==(const SetExpectedTriggerFramerate&) const = default;
};
struct SetGainDb {
  double value;
  bool operator==(const SetGainDb&) const = default;
};
struct SetExposureUsec {
  int32_t value;
  bool operator==(const SetExposureUsec&) const = default;
};
struct SetExternalTrigger {
  bool value;
  bool operator==(const SetExternalTrigger&) const = default;
};
struct SetTriggerClockModel {
  TriggerClockModel value;
  bool operator==(const SetTriggerClockModel&) const = default;
};
struct SetFrameOffset {
  uint64_t value;
  bool operator==(const SetFrameOffset&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace cmd

// One command for the tracker, in variant order.
using TrackerCommand = std::variant<cmd::GetImage, cmd::TakeBackground, cmd::SetCollectingBackground,
                                    cmd::SetExpectedTriggerFramerate, cmd::SetGainDb, cmd::SetExposureUsec,
                                    cmd::SetExternalTrigger, cmd::SetTriggerClockModel, cmd::SetFrameOffset, cmd::Quit>;

// A sensor_msgs/Image record; owns its strings and pixels.
struct RosImage {
  uint32_t seq = 0;
  uint32_t stamp_sec = 0;
  uint32_t stamp_nsec = 0;
  std::string frame_id;
  uint32_t height = 0;
  uint32_t width = 0;
  std::string encoding;
  uint8_t is_bigendian = 0;
  uint32_t step = 0;
  std::vector<uint8_t> data;
};

// Images from the tracker to the ROS link thread.
struct RequestedImage {
  RosImage image;  // the answer to GetImage, for the coordinating node
};
struct PeriodicImage {
  RosImage image;  // for the image topic
};
using ToRos = std::variant<RequestedImage, PeriodicImage>;

// The tracker's end of the link, as starting the link returns it.
struct RosLink {
  std::string ros_name;
  std::string listen_address;  // where detection datagrams go (OutputSocket::open)
  q2::Sender<ToRos> tx_to_ros;
  q2::Receiver<TrackerCommand> rx_tracker_command;
};

}  // namespace tracker
