#pragma once
// The two topics the link subscribes to: the trigger device's clock model
// ("/trig1/time_model") and the camera's frame offset
// ("/<ros_name>/frame_offset"), their message types as declared to peers,
// and the decoding of their bodies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ros-link/messages.h"

namespace ros_link {

// A message type as it travels in TCPROS connection headers.
struct TopicType {
  std::string_view name;
  std::string_view md5sum;
  std::string_view definition;
};

inline constexpr TopicType kTriggerClockModelType{
    "tempulse/TriggerClockModel", "763a3ddaaefa621023f3c0dc22e276c9",
    "float64 gain        # T = gain*C + offset\n"
    "float64 offset      # T: time in seconds, C: count on tempulse hardware\n"};
inline constexpr TopicType kUInt64Type{"std_msgs/UInt64", "1b2a79973e8bf53d7b53acb71299cb57", "uint64 data\n"};

inline constexpr std::string_view kTriggerClockTopic = "/trig1/time_model";
// "/" + ros_name + "/frame_offset"
std::string frame_offset_topic(std::string_view ros_name);

// Why a body was refused: a field runs past the body's end, or bytes are
// left after the last field.
inline constexpr std::string_view kReadBeyondEnd = "Attempted to read beyond the end of decoded value's length";
inline constexpr std::string_view kBodyTooLong = "Decoded data is shorter than predicted value length";

// Bodies are given by their length and their first bytes (`head` holds at
// least the first min(length, 16) bytes). Fields are little-endian.
q2::Result<TriggerClockModel, std::string_view> decode_trigger_clock_model(std::span<const uint8_t> head,
                                                                           size_t length);
q2::Result<uint64_t, std::string_view> decode_frame_offset(std::span<const uint8_t> head, size_t length);

}  // namespace ros_link
