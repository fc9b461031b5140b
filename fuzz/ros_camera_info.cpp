// A camera calibration sent with the sensor_msgs/SetCameraInfo service: the
// request body decoded from roscpp's buffer, then the YAML file's text.
#include "fuzz_support.h"
#include "ros-link/camera_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  q2_fuzz::LogLines log;
  auto info = ros_link::decode_camera_info_request({data, size});
  if (!info.ok()) return 0;
  info->camera_name = "cam1";
  std::string yaml = ros_link::camera_info_yaml(*info);
  q2_fuzz::check(yaml.starts_with("---\n") && yaml.back() != '\n', "the file's text has its frame");
  return 0;
}
