/*
 * Checks FrameRateMeter::update, which holds a reference frame number and time. It gives a rate
 * only once the frame number has moved at least 100 past the reference: the frame-number
 * difference over the elapsed seconds. That frame then becomes the new reference.
 */
#include "app/frames/frame_rate.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using app::FrameRateMeter;

camera::Timestamp at_ns(int64_t ns) { return camera::Timestamp(std::chrono::nanoseconds(ns)); }

struct Step {
  uint64_t frame;
  int64_t ns;
  std::optional<double> rate;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(FrameRate, WindowsOfAtLeastHundredFrameNumbers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Worked numbers: 5 to 305 is 300 frames in 2 s, so 150/s. From UINT64_MAX-9 the counter wraps
  // and reaches 90 after 100 frames, so 100/s. A clock stepped back gives nothing but restarts the
  // window at frame 100, so frame 200 half a second later gives 200/s.
  const Case cases[] = {
      {"first frame only sets the reference", {{0, 0, {}}, {50, 500'000'000, {}}, {99, 990'000'000, {}}}},
      {"frame 100 after 1 s", {{0, 0, {}}, {99, 990'000'000, {}}, {100, 1'000'000'000, 100.0}}},
      {"next window from 100 on",
       {{0, 0, {}}, {100, 1'000'000'000, 100.0}, {199, 2'000'000'000, {}}, {250, 2'500'000'000, 100.0}}},
      {"lost frames still count", {{5, 0, {}}, {305, 2'000'000'000, 150.0}}},
      {"zero elapsed: nothing, new window", {{0, 7, {}}, {100, 7, {}}, {200, 1'000'000'007, 100.0}}},
      {"clock stepped back: nothing", {{0, 1'000'000'000, {}}, {100, 0, {}}, {200, 500'000'000, 200.0}}},
      {"elapsed does not fit", {{0, kMin, {}}, {100, kMax, {}}, {200, kMax, {}}}},
      {"frame counter wraps", {{std::numeric_limits<uint64_t>::max() - 9, 0, {}}, {90, 1'000'000'000, 100.0}}},
  };
  for (const auto& c : cases) {
    FrameRateMeter m;
    for (const auto& s : c.steps) {
      auto r = m.update(s.frame, at_ns(s.ns));
      // Presence is checked first, so an absent rate is never dereferenced.
      ASSERT_EQ(r.has_value(), s.rate.has_value()) << c.name << " at frame " << s.frame;
      if (r) {
        EXPECT_DOUBLE_EQ(*r, *s.rate) << c.name << " at frame " << s.frame;
      }
    }
  }
}

}  // namespace
