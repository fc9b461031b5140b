#pragma once
// One frame for the live view, as frame_process_thread hands it over on the
// live-frame queue.
// GCC 12 reports a read past the inline storage where a small_vector is
// moved with an element count it cannot bound (a false alarm: the count
// never passes the storage it reads). The warning is reported in the
// container's template, which every user instantiates, so it is silenced
// for the headers that bring the template in.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include <boost/container/small_vector.hpp>
#pragma GCC diagnostic pop
#include <cstddef>
#include <optional>
#include <string>

#include "camera/camera_frame.h"
#include "common/byte_budget.h"
#include "live-view/valid_region_overlay.h"

namespace live_view {

// One found point: pixels from the left and top edges, optional orientation
// in radians (not sent to browsers).
struct FirehosePoint {
  float x = 0.0f;
  float y = 0.0f;
  std::optional<float> orientation;
};

// Points a frame holds without allocating (the tracker's default is 5 per
// frame); more are kept on the heap.
inline constexpr size_t kInlinePoints = 16;
using FirehosePoints = boost::container::small_vector<FirehosePoint, kInlinePoints>;

struct FirehoseFrame {
  camera::CameraFrame camera_frame;
  FirehosePoints found_points;
  // Selects the streams that receive the frame (see StreamFilter); the
  // frame thread leaves it empty.
  std::optional<std::string> name;
  // The tracker's valid region, drawn over the picture.
  std::optional<ValidRegionOverlay> valid_display;
  // The frame's bytes against the live-frame queue's byte bound, held while
  // it waits in the queue (released when the live view takes it).
  q2::ByteCharge charge = {};
};

}  // namespace live_view
