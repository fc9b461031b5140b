/*
 * Replays timelines of drops and of values that got through against a drop counter with a
 * 10-second interval. At each step it checks how many drops the counter reports on a line. At the
 * end it checks that every drop lands in exactly one line: the lines reported plus what is still
 * pending equal the drops counted.
 */
#include "common/drop_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = q2::DropWarning::Clock;
using std::chrono::seconds;

// One step of a timeline: a drop, a value that got through, or the end, at
// a second; `line` is the count the step reports (0: no line).
struct Step {
  char what;  // 'd' drop, 'o' got through, 'e' end
  int at_s;
  uint64_t line;
};

TEST(DropWarning, EveryDropIsCountedInExactlyOneLine) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first case, the drop at 0 reports 1 at once and the drops at 1 and 2 wait. The drop at
  // 10, one interval later, reports those two with itself as 3. The drop at 11 waits, and the end
  // reports it.
  const Case cases[] = {
      {"first drop at once, then one line per interval",
       {{'d', 0, 1}, {'d', 1, 0}, {'d', 2, 0}, {'d', 10, 3}, {'d', 11, 0}, {'e', 12, 1}}},
      {"the tail of a burst comes once a line is due again",
       {{'d', 0, 1}, {'d', 1, 0}, {'d', 2, 0}, {'o', 5, 0}, {'o', 9, 0}, {'o', 10, 2}, {'o', 30, 0}}},
      {"a line for the tail starts the next interval",
       {{'d', 0, 1}, {'d', 1, 0}, {'o', 10, 1}, {'d', 12, 0}, {'o', 19, 0}, {'d', 20, 2}}},
      {"a drop after a quiet spell gets its line at once", {{'d', 0, 1}, {'o', 5, 0}, {'d', 60, 1}, {'e', 61, 0}}},
      {"the end reports what is left", {{'d', 0, 1}, {'d', 3, 0}, {'d', 4, 0}, {'e', 5, 2}, {'e', 6, 0}}},
      {"nothing dropped: no line", {{'o', 0, 0}, {'o', 20, 0}, {'e', 30, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    q2::DropWarning drops(seconds(10));
    // Times are offsets from one real now, and the counter receives each step's time as an
    // argument, so no clock is faked.
    const Clock::time_point t0 = Clock::now();
    uint64_t dropped = 0, reported = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(std::string(1, s.what) + " at " + std::to_string(s.at_s) + " s");
      const Clock::time_point now = t0 + seconds(s.at_s);
      uint64_t line = 0;
      if (s.what == 'd') {
        ++dropped;
        line = drops.count(now);
      } else if (s.what == 'o') {
        // overdue reports pending drops only once an interval has passed since the last line, as
        // at 10 s in the second case.
        line = drops.overdue(now);
      } else {
        // take_pending hands over all pending drops regardless of the interval, so a second call
        // gives 0, as in the fifth case.
        line = drops.take_pending();
      }
      EXPECT_EQ(line, s.line);
      reported += line;
    }
    // Whatever is still pending closes the balance.
    EXPECT_EQ(reported + drops.take_pending(), dropped);
  }
}

}  // namespace
