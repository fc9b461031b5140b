/*
 * Maps an event-stream path to the filter that decides which frames the stream takes, and applies
 * that filter to a frame's name.
 */
#include "live-view/stream_filter.h"

namespace live_view {

std::optional<StreamFilter> filter_for_path(std::string_view path, std::string_view events_prefix,
                                            bool unnamed_gets_no_frames) {
  // Plain text match: "/tarsio-eventsXa/b" names "a/b", since any one character after the prefix
  // is taken as the separator.
  if (!path.starts_with(events_prefix)) return std::nullopt;
  if (path.size() == events_prefix.size()) {
    if (unnamed_gets_no_frames) return NoFrames{};
    return AllFrames{};
  }
  // Skip the separator (normally "/"): one character, all its UTF-8 bytes.
  size_t name_start = events_prefix.size() + 1;
  while (name_start < path.size() && (static_cast<unsigned char>(path[name_start]) & 0xC0) == 0x80) ++name_start;
  return NamedFrames{std::string(path.substr(name_start))};
}

bool takes_frame(const StreamFilter& filter, const std::optional<std::string>& frame_name) {
  if (std::holds_alternative<AllFrames>(filter)) return true;
  // An unnamed frame never matches, not even a filter whose name is empty.
  if (auto* named = std::get_if<NamedFrames>(&filter)) return frame_name && *frame_name == named->name;
  return false;
}

}  // namespace live_view
