#include "wire/recording_fps.h"

namespace wire {

std::optional<RecordingFps> recording_fps_from_name(std::string_view s) {
  for (size_t i = 0; i < kRecordingFpsNames.size(); ++i)
    if (kRecordingFpsNames[i] == s) return static_cast<RecordingFps>(i);
  return std::nullopt;
}

}  // namespace wire
