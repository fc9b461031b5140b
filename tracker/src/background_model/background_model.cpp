// The model's images and update_background_model.
#include "tracker/background_model.h"

#include "../trace_clock.h"
#include "common/log.h"
#include "fastimage/ops.h"

namespace tracker {

using namespace fastimage;

// Every other image takes mean's width and height, and the region of interest starts as the whole
// frame. The first image that cannot be made returns its error, and no model is built. The
// caller's scratch_f32 becomes scratch image a.
TrackerResult<BackgroundModel> BackgroundModel::create(OwnedImageF32 mean, OwnedImageF32 mean_sq,
                                                       OwnedImageF32 scratch_f32) {
  const int32_t w = mean.width(), h = mean.height();
  const FastImageSize size{w, h};
  Q2_TRY(auto mean_u8, OwnedImageU8::create(w, h, 0));
  // mean_u8 is filled from mean here, rounded to nearest, so it can be used before the first
  // update.
  Q2_TRY_VOID(convert_f32_u8(mean, mean_u8, RoundMode::Near, size));
  Q2_TRY(auto threshold, OwnedImageU8::create(w, h, 0));
  Q2_TRY(auto moment_state, MomentState::create(AlgorithmHint::Fast));
  Q2_TRY(auto diff, OwnedImageU8::create(w, h, 0));
  Q2_TRY(auto work, OwnedImageU8::create(w, h, 0));
  Q2_TRY(auto b, OwnedImageF32::create(w, h, 0.0f));
  Q2_TRY(auto bright, OwnedImageU8::create(w, h, 0));
  return BackgroundModel{std::move(mean),
                         std::move(mean_u8),
                         std::move(mean_sq),
                         std::move(threshold),
                         ModelRoi{0, 0, w, h},
                         std::move(moment_state),
                         std::move(diff),
                         std::move(work),
                         UpdateScratch{std::move(scratch_f32), std::move(b), std::move(bright)},
                         DetectionCache{}};
}

// Blends the frame into mean and mean_sq with the fixed weight kBackgroundAlpha. It then sets each
// threshold pixel to n_sigma times the standard deviation, rounded: mean 100 and mean_sq 10004
// give variance 4 and sd 2, so with n_sigma 7 the threshold is 14. Only the model's ROI size is
// processed.
TrackerStatus update_background_model(BackgroundModel& m, ImageView<uint8_t> frame, float n_sigma, uint8_t cutoff,
                                      uint8_t replacement) {
  const TraceClock clock(q2::log::enabled(q2::log::Level::Trace, "image_tracker::background_model"));
  const FastImageSize size = m.roi.size();
  // The temporaries f, m2 (both in a), var (b) and sd (a again) live one
  // after the other, so two float images serve all four.
  OwnedImageF32& a = m.scratch.a;
  OwnedImageF32& b = m.scratch.b;

  // mean is updated first, so the m2 below squares the new mean, which matches the mean_sq that is
  // also updated before it is used.
  Q2_TRY_VOID(add_weighted_u8_f32_inplace(frame, m.mean, kBackgroundAlpha, size));
  Q2_TRY_VOID(convert_f32_u8(m.mean, m.mean_u8, RoundMode::Near, size));
  const double t1 = clock.ms(), t2 = clock.ms();

  Q2_TRY_VOID(convert_u8_f32(frame, a, size));  // f
  Q2_TRY_VOID(sqr_f32_inplace(a, size));
  Q2_TRY_VOID(add_weighted_f32_inplace(a, m.mean_sq, kBackgroundAlpha, size));
  Q2_TRY_VOID(copy_f32(m.mean, a, size));  // m2
  Q2_TRY_VOID(sqr_f32_inplace(a, size));
  Q2_TRY_VOID(sub_f32(a, m.mean_sq, b, size));  // var = mean_sq - m2
  const double t3 = clock.ms();

  // Taking the absolute value keeps the square root defined whatever sign the subtraction leaves
  // on the variance.
  Q2_TRY_VOID(abs_f32(b, a, size));  // sd
  Q2_TRY_VOID(sqrt_f32_inplace(a, size));
  Q2_TRY_VOID(mul_c_f32_inplace(n_sigma, a, size));
  const double t4 = clock.ms();

  // No mean_u8 pixel exceeds 255: with that cutoff nothing is replaced.
  const bool replaces = cutoff < 255;
  if (replaces) Q2_TRY_VOID(compare_c_u8(m.mean_u8, cutoff, m.scratch.bright, CompareOp::Greater, size));
  const double t5 = clock.ms();

  m.detection.threshold_rewritten();  // before any threshold pixel is rewritten
  Q2_TRY_VOID(convert_f32_u8(a, m.threshold, RoundMode::Near, size));
  // Pixels whose rounded mean exceeds cutoff get replacement as their threshold instead: with
  // cutoff 200 and replacement 5, a mean_u8 of 201 gives a threshold of 5.
  if (replaces) Q2_TRY_VOID(set_masked_u8(replacement, m.threshold, m.scratch.bright, size));
  const double t6 = clock.ms(), t7 = clock.ms();

  if (clock.on())
    Q2_TRACE("image_tracker::background_model", "{:.1f} {:.1f} {:.1f} {:.1f} {:.1f} {:.1f} {:.1f}", t1, t2, t3, t4, t5,
             t6, t7);
  return {};
}

}  // namespace tracker
