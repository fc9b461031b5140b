#pragma once
// Detection's first look at a frame, in one sweep over its rows: the
// difference image by polarity, cleared where the valid-region mask is set,
// the peak image max(diff - threshold, 0), and the largest peak-image value
// of every row. Done step by step this is three to four whole-image passes;
// here each pixel of the frame is read once, and the threshold and the peak
// image only where they can matter.
#include <cstdint>
#include <span>

#include "fastimage/image.h"
#include "tracker/background_model.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

// Over the model's roi, with `polarity` (frame f, background b = mean_u8):
//   diff = max(f - b, 0) | max(b - f, 0) | |f - b|, then 0 where mask != 0;
//   with `make_work`: work = max(diff - threshold, 0);
//   detection.row_maxima[y] = the largest value of row y of work (else diff).
// A row whose difference stays at or below its smallest threshold pixel has
// a peak-image row of 0: its threshold row is not read, and its work row is
// not written when it already holds only 0 (model.detection keeps both
// facts). The model's images have the roi's size; a frame or mask that
// cannot hold it fails (kind FastImageError) before any pixel is written.
TrackerStatus sweep_difference(BackgroundModel& model, fastimage::ImageView<uint8_t> frame,
                               const fastimage::OwnedImageU8* mask, ContrastPolarity polarity, bool make_work);

// The largest of `pixels` (0 for none), in byte vectors.
uint8_t largest(std::span<const uint8_t> pixels);

}  // namespace tracker
