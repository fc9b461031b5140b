// The running frame and the model update written with OpenCV, beside the
// tracker's own running frame and a copy of the frame, all in one binary so
// that one run gives the ratios. OpenCV runs on one thread here, like the
// tracker. detect_opencv_test checks that both find the same points.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_scene.h"
#include "cv_detect.h"

namespace tracker::bench {
namespace {

// The model update's steps (no detection).
struct CvUpdate {
  // Copies of the model's images, changed in place by each update so the tracker's model stays
  // untouched.
  cv::Mat mean, mean_u8, mean_sq, threshold;
  // Scratch matrices kept between calls. cv::Mat reallocates only when size or type change, so
  // later updates reuse their buffers.
  cv::Mat f, m2, var, sd, bright;

  explicit CvUpdate(const BackgroundModel& m)
      : mean(cv_copy(m.mean)),
        mean_u8(cv_copy(m.mean_u8)),
        mean_sq(cv_copy(m.mean_sq)),
        threshold(cv_copy(m.threshold)) {}

  // Per pixel: mean and mean_sq blend in the frame with weight kBackgroundAlpha. The variance is
  // |mean_sq - mean²| and threshold = n_sigma × its square root. For example, mean 100, mean_sq
  // 10016 and n_sigma 3 give variance 16, sd 4 and threshold 12.
  void update(const cv::Mat& frame, const TrackingConfig& c) {
    cv::accumulateWeighted(frame, mean, kBackgroundAlpha);
    // Conversion to 8 bits rounds and saturates at 0 and 255.
    mean.convertTo(mean_u8, CV_8U);
    frame.convertTo(f, CV_32F);
    cv::multiply(f, f, f);
    cv::accumulateWeighted(f, mean_sq, kBackgroundAlpha);
    cv::multiply(mean, mean, m2);
    cv::subtract(mean_sq, m2, var);
    // Float rounding can leave mean_sq slightly below mean², and sqrt of a negative value would
    // give NaN.
    var = cv::abs(var);
    cv::sqrt(var, sd);
    sd.convertTo(threshold, CV_8U, c.n_sigma);
    // With a cutoff of 255 no 8-bit mean can exceed it, so the comparison is skipped.
    if (c.bright_non_gaussian_cutoff < 255) {
      cv::compare(mean_u8, double(c.bright_non_gaussian_cutoff), bright, cv::CMP_GT);
      // Bright pixels get the fixed replacement threshold instead of the computed one.
      threshold.setTo(c.bright_non_gaussian_replacement, bright);
    }
  }
};

void cv_running_frame(benchmark::State& state, bool circle) {
  cv::setNumThreads(1);
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  CvDetector detector(scene.model());
  const fastimage::OwnedImageU8* mask = scene.valid_mask(circle);
  // The mask is copied once outside the timed loop. An empty Mat tells detect that nothing is
  // excluded.
  const cv::Mat cv_mask = mask ? cv_copy(*mask) : cv::Mat();
  int64_t i = 0;
  size_t points = 0;
  std::vector<DetectedPoint> found;
  for (auto _ : state) {
    // cv_view wraps the frame without copying. The detector keeps its raised threshold floor and
    // its buffers from frame to frame.
    detector.detect(cv_view(scene.frame(i++)), scene.config, cv_mask, found);
    points += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  // Reports the average number of points found per frame.
  state.counters["points"] = benchmark::Counter(double(points) / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void BM_CvRunningFrameEverything(benchmark::State& state) { cv_running_frame(state, false); }
void BM_CvRunningFrameCircle(benchmark::State& state) { cv_running_frame(state, true); }
void BM_RunningFrameEverything(benchmark::State& state) { running_frame(state, false); }
void BM_RunningFrameCircle(benchmark::State& state) { running_frame(state, true); }

// Times only the model update, feeding a new cycled frame each iteration, with no detection.
void BM_CvUpdate(benchmark::State& state) {
  cv::setNumThreads(1);
  BenchScene scene(int32_t(state.range(0)), int32_t(state.range(1)));
  CvUpdate model(scene.model());
  int64_t i = 0;
  for (auto _ : state) model.update(cv_view(scene.frame(i++)), scene.config);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void BM_MemcpyFrame(benchmark::State& state) { memcpy_frame(state, false); }
void BM_MemcpyFrameCycled(benchmark::State& state) { memcpy_frame(state, true); }

BENCHMARK(BM_MemcpyFrame)->Q2_FRAME_SIZES;
BENCHMARK(BM_MemcpyFrameCycled)->Q2_FRAME_SIZES;
// Each tracker benchmark is registered beside its OpenCV form, so they appear next to each other
// in one run.
BENCHMARK(BM_RunningFrameEverything)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvRunningFrameEverything)->Q2_FRAME_SIZES;
BENCHMARK(BM_RunningFrameCircle)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvRunningFrameCircle)->Q2_FRAME_SIZES;
BENCHMARK(BM_CvUpdate)->Q2_FRAME_SIZES;

}  // namespace
}  // namespace tracker::bench
