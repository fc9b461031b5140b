#pragma once
// Camera calibrations that ROS tools hand the camera with the standard
// sensor_msgs/SetCameraInfo service, stored as camera-info YAML files
// (<home>/.ros/camera_info/<ros_name>.yaml). Nothing of a calibration is
// kept in memory or applied.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ros_link {

// The service: ros_name + kSetCameraInfoSuffix, relative to the node's namespace.
inline constexpr std::string_view kSetCameraInfoSuffix = "/set_camera_info";
inline constexpr std::string_view kSetCameraInfoType = "sensor_msgs/SetCameraInfo";
inline constexpr std::string_view kSetCameraInfoMd5 = "bef1df590ed75ed1f393692395e15482";
// What a caller is told when its request cannot be decoded.
inline constexpr std::string_view kParseFailure = "Failed to parse passed arguments";

struct RosMatrix {
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::vector<double> data;  // row-major; nothing checks rows x cols
  static RosMatrix make(uint64_t rows, uint64_t cols, std::span<const double> values);
  bool operator==(const RosMatrix&) const = default;
};

// The file's record, fields in the order of the file's keys.
struct RosCameraInfo {
  uint64_t image_width = 0;
  uint64_t image_height = 0;
  std::string camera_name;  // the ROS name
  RosMatrix camera_matrix;  // K, 3 x 3
  std::string distortion_model;
  RosMatrix distortion_coefficients;  // D, 1 x N
  RosMatrix rectification_matrix;     // R, 3 x 3
  RosMatrix projection_matrix;        // P, 3 x 4
  bool operator==(const RosCameraInfo&) const = default;
};

// Decodes a request body (one sensor_msgs/CameraInfo, little-endian): each
// field is read against what is left, strings must be UTF-8 and nothing may
// be left over. The error says what went wrong (callers are told only
// kParseFailure). `camera_name` is left empty: it is the camera's ROS name,
// not part of the request.
q2::Result<RosCameraInfo, std::string> decode_camera_info_request(std::span<const uint8_t> body);

// The file's text: "---", the eight keys in block style, no line feed at
// the end. Strings are quoted when a reader could take them for anything
// else or could not read them as they are.
std::string camera_info_yaml(const RosCameraInfo& info);

// A ROS graph name of one part: a letter, then letters, digits and "_".
// Only such a name is made into a file name.
bool is_ros_base_name(std::string_view name);

// The folder of the files: the home folder + "/.ros/camera_info". The home
// folder is HOME when set (even empty), else the user's entry in the
// password database; without either the folder is "~/.ros/camera_info"
// under the working directory.
std::string camera_info_dir(const char* home_env, const std::optional<std::string>& passwd_home);
// The folder for this process (HOME, then its user's entry), looked up anew.
std::string camera_info_dir();

// Stores `text` as <dir>/<ros_name>.yaml: creates the folder with its
// parents, writes a new file beside the old one and renames it over it, so
// a failed write leaves the earlier file whole. Stores are serialised in the
// process. Returns the file's path; errors name the step: "file name: ",
// "create dir: ", "create file: ", "write yaml: " or "replace file: ".
q2::Result<std::string, std::string> store_camera_info(std::string_view dir, std::string_view ros_name,
                                                       std::string_view text);

}  // namespace ros_link
