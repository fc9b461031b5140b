#pragma once
// Detection of one running frame written with OpenCV, the library a user
// would otherwise reach for, step for step as the tracker does it: the
// difference by polarity, the valid-region mask, the threshold floor (raised
// only when it must be), work = diff - threshold (saturating), the maximum
// of every band of rows with its first position, and per point the window
// threshold, the window moments and the erased window, after which only the
// bands whose maximum lay in that window are searched again. It reads the
// tracker's model images and leaves its own diff, work and threshold.
//
// The tracker keeps the maximum of every row; here bands of 16 rows, one
// cv::minMaxLoc each, serve better: row maxima by cv::reduce (REDUCE_MAX)
// made this detection about eight times slower.
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "fastimage/image.h"
#include "tracker/background_model.h"
#include "tracker/detect_points.h"

namespace tracker::bench {

inline constexpr int kBandRows = 16;

// A copy of an owned image as a matrix.
template <class T>
cv::Mat cv_copy(const fastimage::OwnedImage<T>& img) {
  const int type = std::is_same_v<T, float> ? CV_32F : CV_8U;
  return cv::Mat(img.height(), img.width(), type, const_cast<T*>(img.data()), size_t(img.stride())).clone();
}
// A matrix over the frame's pixels (no copy).
inline cv::Mat cv_view(fastimage::ImageView<uint8_t> v) {
  return cv::Mat(v.height(), v.width(), CV_8U, const_cast<uint8_t*>(v.data()), size_t(v.stride()));
}

class CvDetector {
 public:
  explicit CvDetector(const BackgroundModel& m)
      : mean_(cv_copy(m.mean)),
        mean_u8_(cv_copy(m.mean_u8)),
        mean_sq_(cv_copy(m.mean_sq)),
        threshold_(cv_copy(m.threshold)),
        diff_(m.mean_u8.height(), m.mean_u8.width(), CV_8U),
        work_(m.mean_u8.height(), m.mean_u8.width(), CV_8U),
        floor_(m.detection.threshold_floor) {}

  // The points of `frame`; `mask` is empty when nothing is excluded (the
  // tracker then passes no mask either). `points` is reused frame by frame.
  void detect(const cv::Mat& frame, const TrackingConfig& c, const cv::Mat& mask, std::vector<DetectedPoint>& points) {
    points.clear();
    switch (c.polarity) {
      case ContrastPolarity::DetectLight:
        cv::subtract(frame, mean_u8_, diff_);  // saturates at 0
        break;
      case ContrastPolarity::DetectDark:
        cv::subtract(mean_u8_, frame, diff_);
        break;
      case ContrastPolarity::DetectAbsDiff:
        cv::absdiff(frame, mean_u8_, diff_);
        break;
    }
    if (!mask.empty()) diff_.setTo(0, mask);
    if (c.use_cmp && floor_ < c.diff_threshold) {
      cv::max(threshold_, double(c.diff_threshold), threshold_);
      floor_ = c.diff_threshold;
    }
    if (c.max_num_points == 0) return;
    if (c.use_cmp) cv::subtract(diff_, threshold_, work_);
    const cv::Mat& peaks = c.use_cmp ? work_ : diff_;
    const int bands = (diff_.rows + kBandRows - 1) / kBandRows;
    bands_.resize(size_t(bands));
    for (int b = 0; b < bands; ++b) search(peaks, b);

    for (int pass = 0; pass < c.max_num_points; ++pass) {
      const Band* best = &bands_[0];
      for (const Band& b : bands_)
        if (b.value > best->value) best = &b;
      const cv::Point at = best->at;
      const int p = diff_.at<uint8_t>(at);
      if (c.use_cmp ? best->value == 0 : best->value < c.diff_threshold) break;
      const int fws = c.feature_window_size;
      const cv::Rect r =
          cv::Rect(at.x - fws, at.y - fws, 2 * fws + 1, 2 * fws + 1) & cv::Rect(0, 0, diff_.cols, diff_.rows);
      cv::Mat win = diff_(r);
      const int t = window_threshold(uint8_t(p), c.clear_fraction, c.despeckle_threshold);
      cv::threshold(win, win, t - 1, 0, cv::THRESH_TOZERO);  // keeps pixels >= t
      const cv::Moments mo = cv::moments(win);
      if (mo.m00 == 0) break;
      std::optional<PointOrientation> orientation;
      if (mo.mu11 != 0) orientation = orientation_from_moments(mo.mu11, mo.mu20, mo.mu02);
      points.push_back(DetectedPoint{r.x + mo.m10 / mo.m00, r.y + mo.m01 / mo.m00, mo.m00, orientation, at.x, at.y,
                                     mean_.at<float>(at), mean_sq_.at<float>(at), uint8_t(p), frame.at<uint8_t>(at)});
      win.setTo(0);
      if (c.use_cmp) work_(r).setTo(0);
      for (int b = r.y / kBandRows; b <= (r.y + r.height - 1) / kBandRows; ++b)
        if (r.contains(bands_[size_t(b)].at)) search(peaks, b);
    }
  }

  const cv::Mat& diff() const { return diff_; }
  const cv::Mat& work() const { return work_; }

 private:
  struct Band {
    uint8_t value;
    cv::Point at;
  };

  void search(const cv::Mat& peaks, int b) {
    const int top = b * kBandRows;
    double v = 0;
    cv::Point at;
    cv::minMaxLoc(peaks.rowRange(top, std::min(top + kBandRows, peaks.rows)), nullptr, &v, nullptr, &at);
    bands_[size_t(b)] = {uint8_t(v), {at.x, at.y + top}};
  }

  cv::Mat mean_, mean_u8_, mean_sq_, threshold_, diff_, work_;
  uint8_t floor_;
  std::vector<Band> bands_;
};

}  // namespace tracker::bench
