#pragma once
// The learned background of the tracker.
//
// Per pixel the model keeps a running mean and a running mean of squares of
// the pixel value, blended with a fixed weight, and derives from them the
// mean rounded to 8 bits and a per-pixel threshold of n_sigma standard
// deviations. The state collects 20 frames before the model is built; from
// then on the model is re-blended at the configured interval.
//
//   BackgroundState bg;
//   Q2_TRY(BackgroundModel* model, bg.step(frame, config));
//   if (model) Q2_TRY(auto points, detect_points(*model, n, frame, config, &mask));
#include <cstdint>
#include <variant>
#include <vector>

#include "fastimage/image.h"
#include "fastimage/moments.h"
#include "fastimage/ops.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

// Blend weight of every blend into the model: T <- T + alpha * (S - T).
inline constexpr float kBackgroundAlpha = 0.05f;
// Frames taken, counted from Empty, before the model is built.
inline constexpr uint64_t kBackgroundCollectFrames = 20;

// The region every model operation works on: always the whole image.
struct ModelRoi {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  fastimage::FastImageSize size() const { return {width, height}; }
  bool operator==(const ModelRoi&) const = default;
};

// Float and 8-bit scratch images of update_background_model, allocated with
// the model so that an update allocates nothing.
struct UpdateScratch {
  fastimage::OwnedImageF32 a;
  fastimage::OwnedImageF32 b;
  fastimage::OwnedImageU8 bright;
};

// A rectangle of pixels: columns left to left + width - 1, rows top to
// top + height - 1.
struct PixelWindow {
  int32_t left, top, width, height;
  bool operator==(const PixelWindow&) const = default;
};

// What detection keeps between frames: its per-row facts about the model's
// images and scratch whose memory serves frame after frame. Code other than
// detection that writes `threshold` calls threshold_rewritten(); code that
// writes `work` clears work_zero_rows.
struct DetectionCache {
  // The peak search: per row, the largest value of the peak image (work
  // with use_cmp, else the difference), counting the pixels of erased
  // windows as 0.
  std::vector<uint8_t> row_maxima;
  std::vector<int32_t> rows_to_search;  // the peak search's scratch
  std::vector<uint8_t> row;             // scratch: one row of the difference
  std::vector<PixelWindow> erased;      // this frame's erased windows
  // Per row, 1 when that row of `work` holds only 0.
  std::vector<uint8_t> work_zero_rows;
  // Per row, the smallest `threshold` pixel, while threshold_rows_known: a
  // row whose difference stays at or below it has a peak-image row of 0.
  std::vector<uint8_t> threshold_row_min;
  bool threshold_rows_known = false;
  // Every `threshold` pixel is at least this (0 after an update): detection
  // raises the floor again only when it asks for more.
  uint8_t threshold_floor = 0;

  void threshold_rewritten() {
    threshold_floor = 0;
    threshold_rows_known = false;
  }
};

struct BackgroundModel {
  fastimage::OwnedImageF32 mean;      // running mean of the pixel values
  fastimage::OwnedImageU8 mean_u8;    // mean rounded to nearest (halves to even), saturated
  fastimage::OwnedImageF32 mean_sq;   // running mean of the squared pixel values
  fastimage::OwnedImageU8 threshold;  // per-pixel threshold; detection may raise its floor
  ModelRoi roi;
  fastimage::MomentState moment_state;  // moments of detection's last window
  // Detection's difference image: the window being measured holds its
  // difference, every other pixel 0 (detection computes the rest where it
  // reads it).
  fastimage::OwnedImageU8 diff;
  fastimage::OwnedImageU8 work;  // detection's peak image with use_cmp
  UpdateScratch scratch;
  DetectionCache detection;

  // A model over the given running images (same size): mean_u8 is the
  // rounded mean, the threshold and detection's images are 0. `scratch_f32`
  // (same size, any content) becomes one of the update's float temporaries.
  static TrackerResult<BackgroundModel> create(fastimage::OwnedImageF32 mean, fastimage::OwnedImageF32 mean_sq,
                                               fastimage::OwnedImageF32 scratch_f32);
};

// Blends `frame` into the model's mean and mean of squares and rebuilds
// mean_u8 and threshold: per pixel, threshold = n_sigma x sqrt|mean_sq -
// mean^2| rounded and limited to 255, or `replacement` where mean_u8 >
// `cutoff`. Writes a trace record (target "image_tracker::background_model")
// of the step times when trace logging is on.
TrackerStatus update_background_model(BackgroundModel& model, fastimage::ImageView<uint8_t> frame, float n_sigma,
                                      uint8_t cutoff, uint8_t replacement);

class BackgroundState {
 public:
  struct Empty {};
  struct Collecting {
    uint64_t count;  // frames taken so far, 1 to 19
    fastimage::OwnedImageF32 mean;
    fastimage::OwnedImageF32 mean_sq;
    fastimage::OwnedImageF32 f;  // the frame as floats; kept for the next frame and the model
  };
  struct Running {
    BackgroundModel model;
    uint16_t frames_since_update;
  };

  // The background step for one frame (all frames of one size): starts,
  // extends or completes the collection, or, when running, updates the
  // model every `bg_update_interval` + 1 frames while
  // `do_update_background_model` is on. Returns the model when detection
  // runs on this frame (the model was running when the frame came), else
  // null. A frame of another size than the first one fails with
  // ImageSizeChanged. After an error the state is Empty again.
  TrackerResult<BackgroundModel*> step(fastimage::ImageView<uint8_t> frame, const TrackingConfig& config);

  // Drops the model; the next frame starts a new one.
  void reset() { state_ = Empty{}; }

  bool is_empty() const { return std::holds_alternative<Empty>(state_); }
  const Collecting* collecting() const { return std::get_if<Collecting>(&state_); }
  const Running* running() const { return std::get_if<Running>(&state_); }
  Running* running() { return std::get_if<Running>(&state_); }

 private:
  TrackerResult<BackgroundModel*> advance(fastimage::ImageView<uint8_t> frame, const TrackingConfig& config);

  std::variant<Empty, Collecting, Running> state_;
};

}  // namespace tracker
