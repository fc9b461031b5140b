// Point detection against the running background model.
#include "tracker/detect_points.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "common/float_format.h"
#include "common/log.h"
#include "detect_sweep.h"
#include "fastimage/moments.h"
#include "fastimage/ops.h"
#include "trace_clock.h"
#include "tracker/log_target.h"

namespace tracker {

using namespace fastimage;

namespace {

// The per-pass time lists qe4 to qe9 of the trace record.
class PassTimes {
 public:
  explicit PassTimes(const TraceClock& clock) : clock_(clock) {}
  void mark(int qe) {
    if (clock_.on()) lists_[static_cast<size_t>(qe - 4)].push_back(clock_.ms());
  }
  // " qe4 [0.25, 1.0] qe5 [] ..."
  void append_to(fmt::memory_buffer& out) const {
    for (size_t i = 0; i < lists_.size(); ++i) {
      fmt::format_to(std::back_inserter(out), " qe{} [", i + 4);
      for (size_t k = 0; k < lists_[i].size(); ++k) {
        if (k) fmt::format_to(std::back_inserter(out), ", ");
        const std::string v = q2::shortest_f64(lists_[i][k]);
        out.append(v);
        if (v.find('.') == std::string::npos) out.append(std::string_view(".0"));
      }
      out.push_back(']');
    }
  }

 private:
  const TraceClock& clock_;
  std::array<std::vector<double>, 6> lists_;
};

// The window of side 2 fws + 1 around (x, y), clipped to the image. 64-bit
// arithmetic: no window size or peak position can overflow it.
using Window = PixelWindow;
Window window_around(int32_t x, int32_t y, uint16_t fws, FastImageSize size) {
  const int64_t left = std::max<int64_t>(int64_t{x} - fws, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + fws, int64_t{size.width} - 1);
  const int64_t top = std::max<int64_t>(int64_t{y} - fws, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + fws, int64_t{size.height} - 1);
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left + 1),
          static_cast<int32_t>(bottom - top + 1)};
}

// The first maximum in row order of the peak image, whose pixels in the
// windows erased so far count as 0. The largest value of every row is
// kept: the first row holding the largest of them holds the image's first
// maximum, so the result is that of one search over the whole image. When
// a window is erased, only its rows whose largest value lies in it can
// change; they are searched again. With use_cmp the peak image is `work`,
// else the difference, computed row by row where it is read.
class PeakSearch {
 public:
  PeakSearch(const PeakImage& image, DetectionCache& cache, OwnedImageU8* work)
      : image_(image), cache_(cache), work_(work) {
    cache_.row.resize(static_cast<size_t>(image.width()));
    cache_.erased.clear();
    cache_.rows_to_search.clear();
  }

  FastImageResult<MaxIndex> best() {
    if (pending_) Q2_TRY_VOID(lower());
    const std::span<const uint8_t> row_max = cache_.row_maxima;
    const uint8_t value = largest(row_max);
    const void* first_row = std::memchr(row_max.data(), value, row_max.size());
    const auto y = static_cast<int32_t>(static_cast<const uint8_t*>(first_row) - row_max.data());
    const uint8_t* row = peak_row(y);
    const void* hit = std::memchr(row, value, static_cast<size_t>(image_.width()));
    return MaxIndex{value, static_cast<int32_t>(static_cast<const uint8_t*>(hit) - row), y};
  }

  // Writes the difference over `w` into `diff_window` (a view of that
  // size), 0 in the windows erased before.
  void difference(const Window& w, const ViewMutU8& diff_window) const {
    image_.difference(w.left, w.top, w.width, w.height, diff_window.row(0).data(), diff_window.stride(),
                      cache_.row.data());
    for (const Window& e : cache_.erased) {
      const int32_t left = std::max(e.left, w.left), right = std::min(e.left + e.width, w.left + w.width);
      const int32_t top = std::max(e.top, w.top), bottom = std::min(e.top + e.height, w.top + w.height);
      for (int32_t y = top; y < bottom && left < right; ++y)
        std::memset(diff_window.row(y - w.top).data() + (left - w.left), 0, static_cast<size_t>(right - left));
    }
  }

  // `w`, whose difference is `diff_window`, is about to be erased: notes
  // its rows whose largest value lies in it.
  void will_erase(const Window& w, const ViewMutU8& diff_window) {
    cache_.rows_to_search.clear();
    for (int32_t r = 0; r < w.height; ++r) {
      const int32_t y = w.top + r;
      const uint8_t most = cache_.row_maxima[static_cast<size_t>(y)];
      const uint8_t* in = work_ ? work_->row(y).data() + w.left : diff_window.row(r).data();
      if (most != 0 && std::memchr(in, most, static_cast<size_t>(w.width))) cache_.rows_to_search.push_back(y);
    }
  }
  // It is erased; the peak image follows at the next search (so that work
  // holds the last search's image, as a whole-image subtraction leaves it).
  void erased(const Window& w) {
    cache_.erased.push_back(w);
    pending_ = true;
  }

 private:
  // Row y of the peak image, 0 in the erased windows.
  const uint8_t* peak_row(int32_t y) const {
    if (work_) return work_->row(y).data();
    uint8_t* row = cache_.row.data();
    image_.difference(0, y, image_.width(), row);
    for (const Window& e : cache_.erased)
      if (y >= e.top && y < e.top + e.height) std::memset(row + e.left, 0, static_cast<size_t>(e.width));
    return row;
  }

  // The window erased last is lowered in the peak image: 0 in work, and
  // its rows noted by will_erase are searched again.
  FastImageStatus lower() {
    pending_ = false;
    if (work_) {
      const Window& w = cache_.erased.back();
      Q2_TRY(auto sub, work_->view_mut().sub_view(w.left, w.top, w.width, w.height));
      Q2_TRY_VOID(set_u8(0, sub, sub.size()));
    }
    for (int32_t y : cache_.rows_to_search)
      cache_.row_maxima[static_cast<size_t>(y)] = largest(std::span(peak_row(y), static_cast<size_t>(image_.width())));
    cache_.rows_to_search.clear();
    return {};
  }

  const PeakImage& image_;
  DetectionCache& cache_;
  OwnedImageU8* work_;  // the peak image with use_cmp
  bool pending_ = false;
};

FastImageResult<ViewMutU8> sub(OwnedImageU8& image, const Window& w) {
  return image.view_mut().sub_view(w.left, w.top, w.width, w.height);
}

// A failed read only makes the orientation absent.
std::optional<PointOrientation> read_orientation(const MomentState& state) {
  auto mu11 = state.central_moment(1, 1, 0);
  if (!mu11.ok()) return std::nullopt;
  auto mu20 = state.central_moment(2, 0, 0);
  if (!mu20.ok()) return std::nullopt;
  auto mu02 = state.central_moment(0, 2, 0);
  if (!mu02.ok()) return std::nullopt;
  return orientation_from_moments(*mu11, *mu20, *mu02);
}

}  // namespace

uint8_t window_threshold(uint8_t peak, float clear_fraction, uint8_t despeckle) {
  const float product = static_cast<float>(peak) * clear_fraction;
  uint8_t cut = 0;  // negative products and NaN
  if (product >= 255.0f)
    cut = 255;
  else if (product > 0.0f)
    cut = static_cast<uint8_t>(product);  // toward zero
  return std::max(despeckle, cut);
}

std::optional<PointOrientation> orientation_from_moments(double mu11, double mu20, double mu02) {
  if (mu11 == 0.0) return std::nullopt;
  const double d = mu20 - mu02;
  const double s = std::sqrt(d * d + 4.0 * mu11 * mu11);
  const double l1 = (mu20 + mu02 + s) / 2.0;
  const double l2 = (mu20 + mu02 - s) / 2.0;
  return PointOrientation{-2.0 * mu11 / ((mu02 - mu20) - s), l1 / l2};
}

namespace {

TrackerStatus find_points(BackgroundModel& model, uint64_t frame_number, ImageView<uint8_t> frame,
                          const TrackingConfig& config, const OwnedImageU8* mask, std::vector<DetectedPoint>& points) {
  const TraceClock clock(q2::log::enabled(q2::log::Level::Trace, kTrackerTarget));
  PassTimes times(clock);
  const FastImageSize size = model.roi.size();
  if (frame.size() != size) return q2::Err(ImageTrackerError(ImageTrackerErrorKind::Tag::ImageSizeChanged));

  // Pixels already at or above the floor stay as they are.
  DetectionCache& cache = model.detection;
  if (config.use_cmp && cache.threshold_floor < config.diff_threshold) {
    Q2_TRY_VOID(
        threshold_val_u8_inplace(model.threshold, config.diff_threshold, config.diff_threshold, CompareOp::Less, size));
    cache.threshold_floor = config.diff_threshold;
    for (uint8_t& least : cache.threshold_row_min) least = std::max(least, config.diff_threshold);
  }

  // The difference, the masking and the peak image are computed where they
  // are read: one sweep finds the largest peak-image value of every row.
  Q2_TRY(const PeakImage image, PeakImage::over(model, frame, mask, config.polarity, config.use_cmp));
  if (config.max_num_points > 0) image.row_maxima(cache);
  const double t1 = clock.ms(), t2 = t1, t3 = t1;

  PeakSearch search(image, cache, config.use_cmp ? &model.work : nullptr);
  for (uint16_t pass = 0; pass < config.max_num_points; ++pass) {
    times.mark(4);
    Q2_TRY(const MaxIndex peak, search.best());
    if (config.use_cmp) {
      times.mark(5);
      if (peak.value == 0) break;
    } else if (peak.value < config.diff_threshold) {
      break;
    }
    times.mark(6);
    // Read first: these are far apart in memory and rarely cached, and the
    // window's work below overlaps with their fetching.
    const uint8_t peak_pixel = frame.pixel(peak.x, peak.y);
    const float bg_mean = model.mean.pixel(peak.x, peak.y);
    const float bg_mean_sq = model.mean_sq.pixel(peak.x, peak.y);

    const Window win = window_around(peak.x, peak.y, config.feature_window_size, size);
    Q2_TRY(auto w, sub(model.diff, win));
    search.difference(win, w);
    // The difference at the peak; with use_cmp the peak image holds less.
    const uint8_t p = w.pixel(peak.x - win.left, peak.y - win.top);
    search.will_erase(win, w);
    Q2_TRY_VOID(threshold_val_u8_inplace(w, window_threshold(p, config.clear_fraction, config.despeckle_threshold), 0,
                                         CompareOp::Less, w.size()));
    times.mark(7);

    Q2_TRY_VOID(moments_u8(w, model.moment_state));
    Q2_TRY(const double m00, model.moment_state.spatial_moment(0, 0, 0, {0, 0}));
    times.mark(8);
    if (m00 == 0.0) break;
    Q2_TRY(const double m10, model.moment_state.spatial_moment(1, 0, 0, {0, 0}));
    Q2_TRY(const double m01, model.moment_state.spatial_moment(0, 1, 0, {0, 0}));
    auto orientation = read_orientation(model.moment_state);
    times.mark(9);

    points.push_back(DetectedPoint{win.left + m10 / m00, win.top + m01 / m00, m00, orientation, peak.x, peak.y, bg_mean,
                                   bg_mean_sq, p, peak_pixel});
    Q2_TRY_VOID(set_u8(0, w, w.size()));
    search.erased(win);
  }

  if (clock.on()) {
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), "frame {}: {:.1f} {:.1f} {:.1f}", frame_number, t1, t2, t3);
    times.append_to(text);
    Q2_TRACE(kTrackerTarget, "{}", std::string_view(text.data(), text.size()));
  }
  return {};
}

}  // namespace

TrackerStatus detect_points(BackgroundModel& model, uint64_t frame_number, ImageView<uint8_t> frame,
                            const TrackingConfig& config, const OwnedImageU8* mask,
                            std::vector<DetectedPoint>& points) {
  points.clear();
  auto r = find_points(model, frame_number, frame, config, mask, points);
  if (!r.ok()) points.clear();
  return r;
}

TrackerResult<std::vector<DetectedPoint>> detect_points(BackgroundModel& model, uint64_t frame_number,
                                                        ImageView<uint8_t> frame, const TrackingConfig& config,
                                                        const OwnedImageU8* mask) {
  std::vector<DetectedPoint> points;
  Q2_TRY_VOID(detect_points(model, frame_number, frame, config, mask, points));
  return points;
}

}  // namespace tracker
