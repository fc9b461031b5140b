#pragma once
// A value from the ROS parameter server, and how the camera's private
// parameters become tracker commands.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ros-link/messages.h"
#include "ros-link/tracker_types.h"

namespace ros_link {

struct ParamValueMember;

struct ParamValue {
  struct Base64 {
    std::vector<uint8_t> bytes;
  };
  struct DateTime {
    std::string text;  // ISO 8601 as the master sent it
  };
  using Array = std::vector<ParamValue>;
  using Struct = std::vector<ParamValueMember>;
  std::variant<int32_t, bool, std::string, double, Array, Struct, Base64, DateTime> value;

  // Int(5), Bool(true), String("x"), Double(6.0), Array([Int(1)]),
  // Struct({"a": Int(1)}), Base64([1, 2]), DateTime("...")
  std::string debug() const;
};

// A member of a Struct. (Not a std::pair: with clang, the pair's traits
// would ask about ParamValue while it is still being defined.)
struct ParamValueMember {
  std::string name;
  ParamValue value;
};

// What a camera parameter turns into: "gain_db" must be a Double,
// "exposure_usec" an Int and "external_trigger" a Bool. Any other suffix
// fails with Msg "uknown parameter starts with my prefix: <suffix>".
bool is_camera_parameter(std::string_view suffix);
// The label of a failed read of the parameter (`suffix` must be known).
std::string_view parameter_read_label(std::string_view suffix);
TrackerResult<TrackerCommand> parameter_command(std::string_view suffix, const ParamValue& v);

}  // namespace ros_link
