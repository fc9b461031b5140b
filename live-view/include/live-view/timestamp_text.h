#pragma once
// The live view's time texts: RFC 3339 in UTC, as frame events carry them
// and browsers echo them back.
#include <string>
#include <string_view>

#include "camera/camera_frame.h"
#include "common/result.h"

namespace live_view {

using camera::Timestamp;

// 2021-03-04T05:06:07.123Z: a fraction of 3, 6 or 9 digits, the fewest that
// show it exactly, and none when it is zero.
void append_rfc3339(std::string& out, Timestamp t);
std::string format_rfc3339(Timestamp t);

// Any RFC 3339 date-time ("T", "t" or a blank between date and time; "Z",
// "z" or a numeric offset; any number of fraction digits, those beyond the
// ninth dropped), converted to UTC. Errors: "premature end of input",
// "input contains invalid characters", "input is out of range",
// "trailing input".
q2::Result<Timestamp, std::string> parse_rfc3339(std::string_view text);

// A difference of two times as whole seconds and nanoseconds, the
// nanoseconds always in [0, 1e9): "Duration { secs: -1, nanos: 999000000 }".
std::string duration_text(Timestamp::duration d);

}  // namespace live_view
