#pragma once
// Point detection: the spots of one frame that differ from the background.
#include <cstdint>
#include <optional>
#include <vector>

#include "fastimage/image.h"
#include "tracker/background_model.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

// The major axis of a spot, from its window's second central moments.
struct PointOrientation {
  double slope;         // dy/dx in image coordinates (rows grow downwards)
  double eccentricity;  // larger over smaller eigenvalue; +inf for a line
  bool operator==(const PointOrientation&) const = default;
};

struct DetectedPoint {
  double x;     // centroid column, pixels from the left edge
  double y;     // centroid row, pixels from the top
  double area;  // sum of the thresholded window's difference values
  std::optional<PointOrientation> orientation;
  int32_t peak_x;
  int32_t peak_y;
  float bg_mean;       // the model's mean at the peak
  float bg_mean_sq;    // the model's mean of squares at the peak
  uint8_t peak_diff;   // difference at the peak, before the window is thresholded
  uint8_t peak_pixel;  // frame value at the peak
  bool operator==(const DetectedPoint&) const = default;
};

// Finds up to `max_num_points` spots of `frame` against the running model,
// strongest first. Pixels where `mask` is not 0 are ignored (null: none).
// Writes the model's diff, work and moment_state, and with `use_cmp` raises
// the floor of its threshold to `diff_threshold` until the next update.
// `frame_number` only labels the trace record (target "image_tracker"),
// which is built when trace logging is on. A frame of another size than the
// model fails with ImageSizeChanged before anything is written.
TrackerResult<std::vector<DetectedPoint>> detect_points(BackgroundModel& model, uint64_t frame_number,
                                                        fastimage::ImageView<uint8_t> frame,
                                                        const TrackingConfig& config,
                                                        const fastimage::OwnedImageU8* mask);
// The same into `points` (cleared first, and again on failure), whose
// memory serves frame after frame: a steady stream of frames allocates
// nothing here.
TrackerStatus detect_points(BackgroundModel& model, uint64_t frame_number, fastimage::ImageView<uint8_t> frame,
                            const TrackingConfig& config, const fastimage::OwnedImageU8* mask,
                            std::vector<DetectedPoint>& points);

// The clearing threshold of a window around a peak of value `peak`:
// max(despeckle, floor(peak x clear_fraction)), the product in single
// precision and saturated to 0..255 (NaN gives 0).
uint8_t window_threshold(uint8_t peak, float clear_fraction, uint8_t despeckle);

// Slope and eccentricity from the central moments mu11, mu20, mu02; none
// when mu11 is 0 (the slope's division would be by zero).
std::optional<PointOrientation> orientation_from_moments(double mu11, double mu20, double mu02);

}  // namespace tracker
