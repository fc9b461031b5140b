#pragma once
// The local date-time the camera-command tests name their movies at.
#include <ctime>

namespace app::test_time {

// 19:45:12 on Sunday 13 December 2026.
inline std::tm at_19_45_12_on_13_december_2026() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 19;
  t.tm_min = 45;
  t.tm_sec = 12;
  t.tm_wday = 0;
  t.tm_yday = 346;
  return t;
}

}  // namespace app::test_time
