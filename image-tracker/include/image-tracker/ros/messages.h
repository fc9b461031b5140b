#pragma once
// What travels between the tracker and its ROS link: commands for the
// tracker, images for ROS, and the trigger device's clock model.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace image_tracker {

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
using TrackerCommand =
    std::variant<cmd::GetImage, cmd::TakeBackground, cmd::SetCollectingBackground, cmd::SetExpectedTriggerFramerate,
                 cmd::SetGainDb, cmd::SetExposureUsec, cmd::SetExternalTrigger, cmd::SetTriggerClockModel,
                 cmd::SetFrameOffset, cmd::Quit>;

// `SetGainDb(6.0)`, `GetImage`, `SetTriggerClockModel(TriggerClockModel { gain: 1e-6, offset: 3.5 })`.
std::string debug(const TrackerCommand& c);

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

// Appends the image's ROS serialization (little-endian, field order, strings
// and data with their u32 byte counts; no length in front of the body).
void write_image_msg(const RosImage& image, std::vector<uint8_t>& out);
// The size write_image_msg appends.
size_t image_msg_size(const RosImage& image);

// Images from the tracker to the ROS link thread.
struct RequestedImage {
  RosImage image;  // the answer to GetImage, for the coordinating node
};
struct PeriodicImage {
  RosImage image;  // for the image topic
};
using ToRos = std::variant<RequestedImage, PeriodicImage>;

}  // namespace image_tracker
