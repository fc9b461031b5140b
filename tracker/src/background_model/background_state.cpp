// The background step: collect 20 frames, build the model, update it.
#include "tracker/background_model.h"

#include "fastimage/ops.h"

namespace tracker {

using namespace fastimage;

namespace {

// Every frame of one model has the size of its first frame.
q2::Unexpected<ImageTrackerError> size_changed() {
  return q2::Err(ImageTrackerError(ImageTrackerErrorKind::Tag::ImageSizeChanged));
}

}  // namespace

TrackerResult<BackgroundModel*> BackgroundState::step(ImageView<uint8_t> frame, const TrackingConfig& config) {
  auto r = advance(frame, config);
  // Half-moved images must never be used again: start over instead.
  if (!r.ok()) reset();
  return r;
}

TrackerResult<BackgroundModel*> BackgroundState::advance(ImageView<uint8_t> frame, const TrackingConfig& config) {
  const FastImageSize size = frame.size();

  if (std::holds_alternative<Empty>(state_)) {
    Q2_TRY(auto mean, OwnedImageF32::from_u8(frame));
    Q2_TRY(auto mean_sq, OwnedImageF32::from_u8(frame));
    Q2_TRY_VOID(sqr_f32_inplace(mean_sq, size));
    // The one float temporary of every collecting frame, later the model's.
    Q2_TRY(auto f, OwnedImageF32::create(size.width, size.height, 0.0f));
    state_ = Collecting{1, std::move(mean), std::move(mean_sq), std::move(f)};
    return nullptr;
  }

  if (auto* c = std::get_if<Collecting>(&state_)) {
    if (c->mean.size() != size) return size_changed();
    Q2_TRY_VOID(add_weighted_u8_f32_inplace(frame, c->mean, kBackgroundAlpha, size));
    Q2_TRY_VOID(convert_u8_f32(frame, c->f, size));
    Q2_TRY_VOID(sqr_f32_inplace(c->f, size));
    Q2_TRY_VOID(add_weighted_f32_inplace(c->f, c->mean_sq, kBackgroundAlpha, size));
    if (++c->count < kBackgroundCollectFrames) return nullptr;

    Q2_TRY(auto model, BackgroundModel::create(std::move(c->mean), std::move(c->mean_sq), std::move(c->f)));
    // The completing frame is blended a second time here.
    Q2_TRY_VOID(update_background_model(model, frame, config.n_sigma, config.bright_non_gaussian_cutoff,
                                        config.bright_non_gaussian_replacement));
    state_ = Running{std::move(model), 0};
    return nullptr;
  }

  Running& r = std::get<Running>(state_);
  if (r.model.roi.size() != size) return size_changed();
  if (r.frames_since_update < config.bg_update_interval) {
    ++r.frames_since_update;
  } else {
    if (config.do_update_background_model)
      Q2_TRY_VOID(update_background_model(r.model, frame, config.n_sigma, config.bright_non_gaussian_cutoff,
                                          config.bright_non_gaussian_replacement));
    r.frames_since_update = 0;
  }
  return &r.model;
}

}  // namespace tracker
