#pragma once
// Detection's difference image and peak image. With frame f, background
// b = mean_u8, the valid-region mask m and the threshold t:
//   difference  d = max(f - b, 0) | max(b - f, 0) | |f - b| (by polarity),
//               0 where m != 0;
//   peak image  max(d - t, 0) with use_cmp (the model's `work`), else d.
// One sweep over the frame gives the largest peak-image value of every
// row. It stores no difference: the pixels of a feature window, and the
// rows searched again after a window is erased, are computed from the same
// images. A peak-image row already all 0 is written again only when its
// difference may exceed its threshold.
#include <cstdint>
#include <span>

#include "fastimage/image.h"
#include "tracker/background_model.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

class PeakImage {
 public:
  // Over the model's roi (threshold and work only with use_cmp). A frame,
  // model image or mask that cannot hold the roi fails (kind
  // FastImageError), as does an empty roi.
  static TrackerResult<PeakImage> over(BackgroundModel& model, fastimage::ImageView<uint8_t> frame,
                                       const fastimage::OwnedImageU8* mask, ContrastPolarity polarity, bool use_cmp);

  int32_t width() const { return width_; }

  // cache.row_maxima[y] = the largest peak-image value of row y, for every
  // row; with use_cmp the peak image is written to work. A row that
  // cache.work_zero_rows knows to be all 0 stays so while its difference
  // stays at or below its smallest threshold pixel (cache.threshold_row_min,
  // filled here once per new threshold): then neither its threshold row is
  // read nor its work row written. Any other row is made at once.
  void row_maxima(DetectionCache& cache) const;
  // Pixels x to x + n - 1 of row y of the difference into `out`.
  void difference(int32_t x, int32_t y, int32_t n, uint8_t* out) const;
  // The same for rows y to y + rows - 1 into `out` (row step `out_step`).
  // Each row is computed over whole blocks of pixels into `scratch` (one
  // image row), so that a narrow window's loop runs in vectors too.
  void difference(int32_t x, int32_t y, int32_t n, int32_t rows, uint8_t* out, ptrdiff_t out_step,
                  uint8_t* scratch) const;

  struct Plane {
    const uint8_t* data;
    ptrdiff_t step;
    const uint8_t* row(int32_t y) const { return data ? data + y * step : nullptr; }
  };

 private:
  PeakImage(Plane frame, Plane mean, Plane mask, Plane threshold, uint8_t* work, ptrdiff_t work_step,
            ContrastPolarity polarity, int32_t width, int32_t height)
      : frame_(frame),
        mean_(mean),
        mask_(mask),
        threshold_(threshold),
        work_(work),
        work_step_(work_step),
        polarity_(polarity),
        width_(width),
        height_(height) {}

  Plane frame_, mean_, mask_, threshold_;  // mask_ and threshold_ null when not used
  uint8_t* work_;                          // null without use_cmp
  ptrdiff_t work_step_;
  ContrastPolarity polarity_;
  int32_t width_, height_;
};

// The largest of `pixels` (0 for none), in byte vectors.
uint8_t largest(std::span<const uint8_t> pixels);

}  // namespace tracker
