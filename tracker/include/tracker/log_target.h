#pragma once
// The log target of the tracker's lines (detection trace, datagram socket, timing).

namespace tracker {

inline constexpr const char* kTrackerTarget = "image_tracker";

}  // namespace tracker
