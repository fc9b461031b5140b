/*
 * Tests the background state and the model update. There is no model during the first twenty
 * frames, and then one on every frame. Reset and a frame of another size empty the state. Other
 * tests check the update cadence set by bg_update_interval and do_update_background_model, and the
 * threshold of a pixel from its mean and variance. Updates are counted from log records captured
 * under the model's target, and the fixture initialises fastimage before each test.
 */
#include "tracker/background_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "common/log.h"
#include "detect_fixtures.h"
#include "tracker/detect_points.h"

namespace tracker {
namespace {

using namespace testing;

constexpr const char* kModelTarget = "image_tracker::background_model";

// A static textured scene that uses the whole 8-bit range.
OwnedImageU8 textured(int32_t w, int32_t h) {
  // Each pixel is (x*37 + y*11) % 256; for example (1,0) is 37, (0,1) is 11 and (7,0) is 259 % 256
  // = 3.
  auto img = filled(w, h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) put(img, x, y, static_cast<uint8_t>((x * 37 + y * 11) % 256));
  return img;
}

// Counts the records under the model's target; the one-record check after building the model is
// what lets a count stand for updates.
size_t update_records(const q2::log::Capture& cap) {
  size_t n = 0;
  for (const auto& r : cap.records()) n += r.target == kModelTarget;
  return n;
}

class BackgroundStateTest : public ::testing::Test {
 protected:
  // fastimage must be initialised before any image operation in the tests.
  void SetUp() override { ASSERT_TRUE(fastimage::fastimage_init().ok()); }
  TrackingConfig config;
};

TEST_F(BackgroundStateTest, NoModelForTheFirstTwentyFramesThenEveryFrame) {
  const auto frame = textured(32, 24);
  BackgroundState bg;
  EXPECT_TRUE(bg.is_empty());
  for (uint64_t n = 1; n <= 20; ++n) {
    auto r = bg.step(frame.view(), config);
    ASSERT_TRUE(r.ok());
    // The 20th frame finishes collecting but still returns no model.
    EXPECT_EQ(*r, nullptr) << "frame " << n;
    // collecting() is checked only before frame 20, because the 20th frame switches the state to
    // running.
    if (n < 20) {
      ASSERT_NE(bg.collecting(), nullptr);
      EXPECT_EQ(bg.collecting()->count, n);
    }
  }
  ASSERT_NE(bg.running(), nullptr);
  EXPECT_EQ(bg.running()->frames_since_update, 0);
  for (int n = 21; n <= 25; ++n) {
    auto r = bg.step(frame.view(), config);
    ASSERT_TRUE(r.ok());
    // From frame 21 on, the returned pointer is the running state's own model.
    EXPECT_EQ(*r, &bg.running()->model) << "frame " << n;
  }
}

TEST_F(BackgroundStateTest, ResetWhileCollectingStartsAgain) {
  const auto frame = textured(16, 8);
  BackgroundState bg;
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(bg.step(frame.view(), config).ok());
  EXPECT_EQ(bg.collecting()->count, 5u);
  bg.reset();
  EXPECT_TRUE(bg.is_empty());
  ASSERT_TRUE(bg.step(frame.view(), config).ok());
  // The reset drops the five frames collected before it, so counting starts at 1 again.
  EXPECT_EQ(bg.collecting()->count, 1u);
}

TEST_F(BackgroundStateTest, ConstantSceneKeepsItsValuesAndThresholdZero) {
  const auto frame = textured(40, 30);
  BackgroundState bg;
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(bg.step(frame.view(), config).ok());
  const BackgroundModel& m = bg.running()->model;
  EXPECT_EQ(m.roi, (ModelRoi{0, 0, 40, 30}));
  EXPECT_EQ(pixels(m.mean_u8), pixels(frame));
  // Identical frames give zero variance, so the threshold is zero everywhere.
  EXPECT_EQ(pixels(m.threshold), std::vector<uint8_t>(40 * 30, 0));
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const float v = frame.pixel(x, y);
      ASSERT_EQ(m.mean.pixel(x, y), v);
      // mean_sq holds the mean of squared values, which equals v*v for a constant scene.
      ASSERT_EQ(m.mean_sq.pixel(x, y), v * v);
    }
  // Nothing differs from such a background.
  auto model = bg.step(frame.view(), config);
  ASSERT_TRUE(model.ok());
  auto points = detect_points(**model, 21, frame.view(), config, nullptr);
  ASSERT_TRUE(points.ok());
  EXPECT_TRUE(points->empty());
}

struct Cadence {
  const char* name;
  uint16_t interval;
  bool updating;
  int frames;                 // running frames after the model is built
  std::vector<int> updates;   // running frames (1-based) that update the model
  std::vector<int> counters;  // frames_since_update after the first frames
};

class CadenceTest : public BackgroundStateTest, public ::testing::WithParamInterface<Cadence> {};

TEST_P(CadenceTest, UpdatesAtTheInterval) {
  const Cadence& c = GetParam();
  config.bg_update_interval = c.interval;
  config.do_update_background_model = c.updating;
  const auto frame = textured(8, 4);
  BackgroundState bg;
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(bg.step(frame.view(), config).ok());

  std::vector<int> updates, counters;
  for (int n = 1; n <= c.frames; ++n) {
    q2::log::Capture cap;
    ASSERT_TRUE(bg.step(frame.view(), config).ok());
    if (update_records(cap)) updates.push_back(n);
    // Counters are recorded only for as many frames as the case lists.
    if (counters.size() < c.counters.size()) counters.push_back(bg.running()->frames_since_update);
  }
  EXPECT_EQ(updates, c.updates);
  EXPECT_EQ(counters, c.counters);
}

// Default100 updates at running frames 101, 202 and 303, while the counter goes 1, 2, 3. Zero
// updates on every frame, and the counter stays 0. UpdatingOff logs no update, yet its counter
// still goes back to 0 on every fourth frame.
INSTANTIATE_TEST_SUITE_P(Intervals, CadenceTest,
                         ::testing::Values(Cadence{"Default100", 100, true, 303, {101, 202, 303}, {1, 2, 3}},
                                           Cadence{"Zero", 0, true, 4, {1, 2, 3, 4}, {0, 0, 0, 0}},
                                           Cadence{"UpdatingOff", 3, false, 12, {}, {1, 2, 3, 0, 1, 2, 3, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundStateTest, UpdatingOffFreezesTheModel) {
  config.bg_update_interval = 0;
  config.do_update_background_model = false;
  BackgroundState bg;
  const auto first = filled(8, 4, 100);
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(bg.step(first.view(), config).ok());
  const auto other = filled(8, 4, 200);
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(bg.step(other.view(), config).ok());
  // Five frames at 200 leave the mean at 100, because no update ran.
  EXPECT_EQ(pixels(bg.running()->model.mean), std::vector<float>(32, 100.0f));

  config.do_update_background_model = true;  // read on every frame
  ASSERT_TRUE(bg.step(other.view(), config).ok());
  // One update moves the mean from 100 toward 200 by kBackgroundAlpha, so 105 implies an alpha of
  // 0.05.
  EXPECT_EQ(pixels(bg.running()->model.mean), std::vector<float>(32, 105.0f));
}

TEST_F(BackgroundStateTest, UpdateTraceShowsSevenTimes) {
  BackgroundState bg;
  const auto frame = filled(8, 4, 9);
  q2::log::Capture cap;
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(bg.step(frame.view(), config).ok());
  auto records = cap.records();
  ASSERT_EQ(records.size(), 1u);  // the update that builds the model
  EXPECT_EQ(records[0].level, q2::log::Level::Trace);
  EXPECT_EQ(records[0].target, kModelTarget);
  // Seven numbers with one decimal each, separated by single spaces.
  EXPECT_TRUE(std::regex_match(records[0].message, std::regex(R"(\d+\.\d( \d+\.\d){6})"))) << records[0].message;
}

TEST_F(BackgroundStateTest, AFrameOfAnotherSizeFailsAndEmptiesTheState) {
  BackgroundState bg;
  const auto frame = filled(8, 4, 9);
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(bg.step(frame.view(), config).ok());
  // Both a smaller frame and a wider frame must fail.
  for (auto [w, h] : {std::pair{4, 4}, {9, 4}}) {
    const auto other = filled(w, h, 9);
    auto r = bg.step(other.view(), config);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind().tag(), ImageTrackerErrorKind::Tag::ImageSizeChanged);
    EXPECT_TRUE(bg.is_empty());
    // After the failure, a frame of the first size starts collecting again.
    ASSERT_TRUE(bg.step(frame.view(), config).ok());
  }
}

// Threshold of single pixels after one update with the frame equal to the
// mean, so the mean stays put and the variance comes out as asked.
struct ThresholdCase {
  const char* name;
  float mean;
  uint8_t frame;
  double variance;  // mean_sq - mean^2 after the update
  float n_sigma;
  uint8_t cutoff;
  uint8_t replacement;
  uint8_t threshold;
  uint8_t mean_u8;
};

class ThresholdTest : public BackgroundStateTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, ThresholdOfOnePixel) {
  const ThresholdCase& c = GetParam();
  const double f = c.frame;
  // The mean after the update, blended toward the frame by kBackgroundAlpha.
  const double blended_mean = c.mean + double(kBackgroundAlpha) * (f - c.mean);
  // Before the blend: mean_sq' = mean_sq + alpha (f^2 - mean_sq).
  const double target = blended_mean * blended_mean + c.variance;
  // Solves the mean_sq update for its starting value, so that after the update mean_sq minus the
  // squared mean equals the wanted variance.
  const double mean_sq = (target - double(kBackgroundAlpha) * f * f) / (1.0 - double(kBackgroundAlpha));
  auto model = BackgroundModel::create(filled_f32(1, 1, c.mean), filled_f32(1, 1, float(mean_sq)), filled_f32(1, 1, 0));
  ASSERT_TRUE(model.ok());
  const auto frame = filled(1, 1, c.frame);
  ASSERT_TRUE(update_background_model(*model, frame.view(), c.n_sigma, c.cutoff, c.replacement).ok());
  EXPECT_EQ(model->mean_u8.pixel(0, 0), c.mean_u8);
  EXPECT_EQ(model->threshold.pixel(0, 0), c.threshold);
}

// Variance100: sigma 10 times n_sigma 7 gives 70. Saturates: sqrt(2000)*7 is about 313, clamped to
// 255. CutoffReplaces: mean 201 is above cutoff 200, so the threshold is replaced by 5.
// RoundsDownToCutoff: 200.4 blends to about 200.38 and rounds to 200, which is not above the
// cutoff, so 70 stays. Cutoff255ReplacesNothing: 255 is not above 255.
INSTANTIATE_TEST_SUITE_P(Values, ThresholdTest,
                         ::testing::Values(ThresholdCase{"Variance100", 10, 10, 100, 7, 255, 5, 70, 10},
                                           ThresholdCase{"Saturates", 10, 10, 2000, 7, 255, 5, 255, 10},
                                           ThresholdCase{"NoVariance", 77, 77, 0, 7, 255, 5, 0, 77},
                                           ThresholdCase{"CutoffReplaces", 201, 201, 100, 7, 200, 5, 5, 201},
                                           ThresholdCase{"RoundsDownToCutoff", 200.4f, 200, 100, 7, 200, 5, 70, 200},
                                           ThresholdCase{"Cutoff255ReplacesNothing", 255, 255, 100, 7, 255, 5, 70,
                                                         255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundStateTest, UpdateDropsTheRaisedFloor) {
  auto model = running_model(filled(8, 8, 40));
  const auto frame = filled(8, 8, 40);
  ASSERT_TRUE(detect_points(model, 0, frame.view(), config, nullptr).ok());
  // detect_points raised every threshold in place to config.diff_threshold.
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(64, config.diff_threshold));
  ASSERT_TRUE(update_background_model(model, frame.view(), 7, 255, 5).ok());
  // The update recomputes the threshold from the variance, which is zero here, so the raised floor
  // is gone until detection raises it again.
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(64, 0));
  ASSERT_TRUE(detect_points(model, 0, frame.view(), config, nullptr).ok());
  EXPECT_EQ(pixels(model.threshold), std::vector<uint8_t>(64, config.diff_threshold));
}

}  // namespace
}  // namespace tracker
