#pragma once
// Region of interest of an image on the sensor.
#include <cstdint>
#include <string>

namespace camera {

struct FrameROI {
  uint32_t xmin = 0;
  uint32_t ymin = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const FrameROI&) const = default;

  // "FrameROI { xmin: 0, ymin: 0, width: 1280, height: 1024 }"
  std::string debug() const;
};

}  // namespace camera
