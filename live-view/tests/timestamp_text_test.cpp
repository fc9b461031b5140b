/*
 * Checks the live view's RFC 3339 conversion in both directions, plus its duration text.
 * Formatting always writes UTC with a trailing Z. It drops the fraction when it is zero, and
 * otherwise pads it to 3, 6 or 9 digits. Parsing reads that output back to the same instant,
 * accepts several looser forms, and names one of four reasons when it refuses input.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "live-view/timestamp_text.h"

namespace {

using namespace std::chrono;
using live_view::duration_text;
using live_view::format_rfc3339;
using live_view::parse_rfc3339;
using live_view::Timestamp;

// 2021-03-04T05:06:07Z
constexpr int64_t kBase = 1614834367;

// Adds the nanoseconds to the scaled seconds, so a negative second count with positive nanos lands
// before the epoch: at(-1, 500000000) is -500000000 ns, which formats as 1969-12-31T23:59:59.500Z.
Timestamp at(int64_t secs, int64_t nanos) { return Timestamp(nanoseconds(secs * 1000000000 + nanos)); }

TEST(Rfc3339, FractionHasThreeSixOrNineDigits) {
  struct Case {
    int64_t secs, nanos;
    const char* text;
  } cases[] = {
      {kBase, 0, "2021-03-04T05:06:07Z"},
      {kBase, 100000000, "2021-03-04T05:06:07.100Z"},
      {kBase, 123000000, "2021-03-04T05:06:07.123Z"},
      {kBase, 1000000, "2021-03-04T05:06:07.001Z"},
      {kBase, 123400000, "2021-03-04T05:06:07.123400Z"},
      {kBase, 1000, "2021-03-04T05:06:07.000001Z"},
      {kBase, 123456789, "2021-03-04T05:06:07.123456789Z"},
      {kBase, 1, "2021-03-04T05:06:07.000000001Z"},
      {0, 0, "1970-01-01T00:00:00Z"},
      {-1, 500000000, "1969-12-31T23:59:59.500Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {4102444799, 999999999, "2099-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Timestamp t = at(c.secs, c.nanos);
    // The fraction is padded up to the next of 3, 6 or 9 digits: 100000000 ns gives ".100" rather
    // than ".1", and 123400000 ns gives ".123400".
    EXPECT_EQ(format_rfc3339(t), c.text);
    // What a browser echoes back is the same instant.
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, t);
  }
}

// All six texts are kBase plus 0.25 s. "+02:00" at 07:06 and "-05:30" at 23:36 the day before both
// come back to 05:06 UTC, lowercase t/z and a space separator are read, and digits past the ninth
// do not change the result here.
TEST(Rfc3339, ReadsOffsetsAndOtherForms) {
  Timestamp t = at(kBase, 250000000);
  for (const char* text :
       {"2021-03-04T05:06:07.25Z", "2021-03-04t05:06:07.250z", "2021-03-04 05:06:07.25Z",
        "2021-03-04T07:06:07.25+02:00", "2021-03-03T23:36:07.250-05:30", "2021-03-04T05:06:07.2500000000001Z"}) {
    SCOPED_TRACE(text);
    auto r = parse_rfc3339(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, t);
  }
}

// Each refusal carries one of four fixed messages: input that ends too soon, a wrong character
// (one-digit month, an offset without a colon, an empty fraction), a field out of range (29
// February 2021, hour 24, second 60, offset 24:00, year 9999), or anything after the zone.
TEST(Rfc3339, RefusesWithAReason) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "premature end of input"},
      {"2021-03-04T05:06", "premature end of input"},
      {"2021-03-04T05:06:07", "premature end of input"},
      {"2021-03-04T05:06:07.", "premature end of input"},
      {"2021-03-04T05:06:07.Z", "input contains invalid characters"},
      {"2021-03-04X05:06:07Z", "input contains invalid characters"},
      {"2021-3-04T05:06:07Z", "input contains invalid characters"},
      {"2021-03-04T05:06:07+0200", "input contains invalid characters"},
      {"2021-02-29T05:06:07Z", "input is out of range"},
      {"2021-13-01T05:06:07Z", "input is out of range"},
      {"2021-03-04T24:00:00Z", "input is out of range"},
      {"2021-03-04T05:06:60Z", "input is out of range"},
      {"2021-03-04T05:06:07+24:00", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},
      {"2021-03-04T05:06:07Z ", "trailing input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_rfc3339(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(DurationText, WholeSecondsAndNanoseconds) {
  EXPECT_EQ(duration_text(nanoseconds(0)), "Duration { secs: 0, nanos: 0 }");
  EXPECT_EQ(duration_text(nanoseconds(1500000000)), "Duration { secs: 1, nanos: 500000000 }");
  // Nanos stay in [0, 1e9) and secs takes the floor: -1 ms becomes secs -1 plus 999000000 nanos.
  EXPECT_EQ(duration_text(milliseconds(-1)), "Duration { secs: -1, nanos: 999000000 }");
}

}  // namespace
