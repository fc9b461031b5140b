#pragma once
// One frame for the live view, as frame_process_thread hands it over on the
// live-frame queue.
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_frame.h"
#include "live-view/valid_region_overlay.h"

namespace live_view {

// One found point: pixels from the left and top edges, optional orientation
// in radians (not sent to browsers).
struct FirehosePoint {
  float x = 0.0f;
  float y = 0.0f;
  std::optional<float> orientation;
};

struct FirehoseFrame {
  camera::CameraFrame camera_frame;
  std::vector<FirehosePoint> found_points;
  // Selects the streams that receive the frame (see StreamFilter); the
  // frame thread leaves it empty.
  std::optional<std::string> name;
  // The tracker's valid region, drawn over the picture.
  std::optional<ValidRegionOverlay> valid_display;
};

}  // namespace live_view
