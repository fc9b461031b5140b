// The same running frame and update written with OpenCV, the library a
// user would otherwise reach for; run beside detect_bench for the ratio.
// OpenCV runs on one thread here, like the tracker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_scene.h"

namespace tracker::bench {
namespace {

cv::Mat mat(const fastimage::OwnedImageF32& img) {
  return cv::Mat(img.height(), img.width(), CV_32F, const_cast<float*>(img.data()), size_t(img.stride())).clone();
}
cv::Mat mat(const fastimage::OwnedImageU8& img) {
  return cv::Mat(img.height(), img.width(), CV_8U, const_cast<uint8_t*>(img.data()), size_t(img.stride())).clone();
}
cv::Mat mat(fastimage::ImageView<uint8_t> v) {
  return cv::Mat(v.height(), v.width(), CV_8U, const_cast<uint8_t*>(v.data()), size_t(v.stride()));
}

// The model's images as OpenCV matrices; scratch is kept between frames.
struct CvModel {
  cv::Mat mean, mean_u8, mean_sq, threshold, diff, work;
  cv::Mat f, m2, var, sd, bright;

  explicit CvModel(const BackgroundModel& m)
      : mean(mat(m.mean)), mean_u8(mat(m.mean_u8)), mean_sq(mat(m.mean_sq)), threshold(mat(m.threshold)) {}

  size_t detect(const cv::Mat& frame, const TrackingConfig& c, const cv::Mat& mask) {
    cv::absdiff(frame, mean_u8, diff);
    diff.setTo(0, mask);
    cv::max(threshold, double(c.diff_threshold), threshold);
    size_t found = 0;
    for (int pass = 0; pass < c.max_num_points; ++pass) {
      cv::subtract(diff, threshold, work);  // saturates at 0
      double v = 0;
      cv::Point at;
      cv::minMaxLoc(work, nullptr, &v, nullptr, &at);
      if (v == 0) break;
      const int p = diff.at<uint8_t>(at);
      const int fws = c.feature_window_size;
      const cv::Rect r = cv::Rect(at.x - fws, at.y - fws, 2 * fws + 1, 2 * fws + 1) & cv::Rect(0, 0, diff.cols, diff.rows);
      cv::Mat win = diff(r);
      const int t = std::max(int(c.despeckle_threshold), int(float(p) * c.clear_fraction));
      cv::threshold(win, win, t - 1, 0, cv::THRESH_TOZERO);  // keeps pixels >= t
      const cv::Moments mo = cv::moments(win);
      if (mo.m00 == 0) break;
      double x = r.x + mo.m10 / mo.m00, y = r.y + mo.m01 / mo.m00, slope = 0;
      if (mo.mu11 != 0) {
        const double s = std::sqrt((mo.mu20 - mo.mu02) * (mo.mu20 - mo.mu02) + 4 * mo.mu11 * mo.mu11);
        slope = -2 * mo.mu11 / ((mo.mu02 - mo.mu20) - s);
      }
      benchmark::DoNotOptimize(x + y + slope);
      win.setTo(0);
      ++found;
    }
    return found;
  }

  void update(const cv::Mat& frame, const TrackingConfig& c) {
    cv::accumulateWeighted(frame, mean, kBackgroundAlpha);
    mean.convertTo(mean_u8, CV_8U);
    frame.convertTo(f, CV_32F);
    cv::multiply(f, f, f);
    cv::accumulateWeighted(f, mean_sq, kBackgroundAlpha);
    cv::multiply(mean, mean, m2);
    cv::subtract(mean_sq, m2, var);
    var = cv::abs(var);
    cv::sqrt(var, sd);
    sd.convertTo(threshold, CV_8U, c.n_sigma);
    if (c.bright_non_gaussian_cutoff < 255) {
      cv::compare(mean_u8, double(c.bright_non_gaussian_cutoff), bright, cv::CMP_GT);
      threshold.setTo(c.bright_non_gaussian_replacement, bright);
    }
  }
};

void running_frame(benchmark::State& state, bool circle) {
  cv::setNumThreads(1);
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  CvModel model(scene.model());
  const cv::Mat mask = mat(circle ? scene.circle : scene.everything);
  int64_t i = 0;
  size_t points = 0;
  for (auto _ : state) points += model.detect(mat(scene.frame(i++)), scene.config, mask);
  state.counters["points"] = benchmark::Counter(double(points) / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void BM_CvRunningFrameEverything(benchmark::State& state) { running_frame(state, false); }
void BM_CvRunningFrameCircle(benchmark::State& state) { running_frame(state, true); }

void BM_CvUpdate(benchmark::State& state) {
  cv::setNumThreads(1);
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  CvModel model(scene.model());
  int64_t i = 0;
  for (auto _ : state) model.update(mat(scene.frame(i++)), scene.config);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void BM_CvMemcpyFrame(benchmark::State& state) { memcpy_frame(state, false); }
void BM_CvMemcpyFrameCycled(benchmark::State& state) { memcpy_frame(state, true); }

BENCHMARK(BM_CvMemcpyFrame)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvMemcpyFrameCycled)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvRunningFrameEverything)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvRunningFrameCircle)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvUpdate)->Q2_FRAME_SIZES;

}  // namespace
}  // namespace tracker::bench
