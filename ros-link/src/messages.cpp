// Debug texts of tracker commands and the body of an image message.
#include "ros-link/messages.h"

#include "float_debug.h"
#include "tcpros.h"

namespace ros_link {
namespace {

const char* debug_bool(bool b) { return b ? "true" : "false"; }

// One overload per TrackerCommand alternative. std::visit needs a match for every alternative, so
// a new command without an overload here fails to compile.
struct CommandDebug {
  std::string operator()(const cmd::GetImage&) const { return "GetImage"; }
  std::string operator()(const cmd::TakeBackground&) const { return "TakeBackground"; }
  std::string operator()(const cmd::SetCollectingBackground& c) const {
    return std::string("SetCollectingBackground(") + debug_bool(c.value) + ")";
  }
  std::string operator()(const cmd::SetExpectedTriggerFramerate& c) const {
    // Floats keep a point when whole, so a framerate of 6 prints as
    // "SetExpectedTriggerFramerate(6.0)". Integers such as the exposure and the frame offset print
    // through std::to_string, without a point.
    return "SetExpectedTriggerFramerate(" + debug_f32(c.value) + ")";
  }
  std::string operator()(const cmd::SetGainDb& c) const { return "SetGainDb(" + debug_f64(c.value) + ")"; }
  std::string operator()(const cmd::SetExposureUsec& c) const {
    return "SetExposureUsec(" + std::to_string(c.value) + ")";
  }
  std::string operator()(const cmd::SetExternalTrigger& c) const {
    return std::string("SetExternalTrigger(") + debug_bool(c.value) + ")";
  }
  std::string operator()(const cmd::SetTriggerClockModel& c) const {
    return "SetTriggerClockModel(TriggerClockModel { gain: " + debug_f64(c.value.gain) +
           ", offset: " + debug_f64(c.value.offset) + " })";
  }
  std::string operator()(const cmd::SetFrameOffset& c) const {
    return "SetFrameOffset(" + std::to_string(c.value) + ")";
  }
  std::string operator()(const cmd::Quit&) const { return "Quit"; }
};

}  // namespace

std::string debug(const TrackerCommand& c) { return std::visit(CommandDebug{}, c); }

// Bytes taken by write_image_msg: 12 for seq and the two stamp words, 4 + text for frame_id, 8 for
// height and width, 4 + text for encoding, 1 for is_bigendian, 4 for step and 4 + bytes for data.
// For example, 640x480 "mono8" with an empty frame_id gives 42 + 307200 = 307242.
size_t image_msg_size(const RosImage& m) {
  return 12 + 4 + m.frame_id.size() + 8 + 4 + m.encoding.size() + 1 + 4 + 4 + m.data.size();
}

// Appends to `out` without clearing it, with one reservation. Fields go in the sensor_msgs/Image
// order (header first), and each string and the data carry a u32 length in front.
void write_image_msg(const RosImage& m, std::vector<uint8_t>& out) {
  out.reserve(out.size() + image_msg_size(m));
  tcpros::put_u32(out, m.seq);
  tcpros::put_u32(out, m.stamp_sec);
  tcpros::put_u32(out, m.stamp_nsec);
  tcpros::put_string(out, m.frame_id);
  tcpros::put_u32(out, m.height);
  tcpros::put_u32(out, m.width);
  tcpros::put_string(out, m.encoding);
  // is_bigendian is a single byte on the wire, with no length or padding.
  out.push_back(m.is_bigendian);
  tcpros::put_u32(out, m.step);
  tcpros::put_bytes(out, m.data);
}

}  // namespace ros_link
