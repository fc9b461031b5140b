#pragma once
// Which frames an event stream receives, chosen from the stream's path.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace live_view {

struct AllFrames {
  bool operator==(const AllFrames&) const = default;
};
struct NoFrames {
  bool operator==(const NoFrames&) const = default;
};
// Only frames whose name is present and equal to `name`.
struct NamedFrames {
  std::string name;
  bool operator==(const NamedFrames&) const = default;
};
using StreamFilter = std::variant<AllFrames, NoFrames, NamedFrames>;

// The bare prefix: NoFrames when `unnamed_gets_no_frames`, else AllFrames.
// The prefix, one separator character and a name: NamedFrames with the name
// (possibly empty). Any other path: nullopt (the caller's UnknownPath).
std::optional<StreamFilter> filter_for_path(std::string_view path, std::string_view events_prefix,
                                            bool unnamed_gets_no_frames);

// True when a stream with `filter` takes a frame named `frame_name`.
bool takes_frame(const StreamFilter& filter, const std::optional<std::string>& frame_name);

}  // namespace live_view
