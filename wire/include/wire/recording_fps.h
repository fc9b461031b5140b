#pragma once
// The recording frame-rate choice of the shared state and of StartFMF.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wire {

enum class RecordingFps : uint8_t { Maximum = 0, Fps1, Fps2, Fps5, Fps10, Fps20, Fps100 };

inline constexpr std::array<std::string_view, 7> kRecordingFpsNames = {"Maximum", "Fps1",  "Fps2",  "Fps5",
                                                                       "Fps10",   "Fps20", "Fps100"};

// The variant name: its JSON form and its debug text ("Fps20").
inline std::string_view name(RecordingFps v) { return kRecordingFpsNames[static_cast<size_t>(v)]; }
std::optional<RecordingFps> recording_fps_from_name(std::string_view s);

}  // namespace wire

template <>
struct fmt::formatter<wire::RecordingFps> : fmt::formatter<std::string_view> {
  auto format(wire::RecordingFps v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(wire::name(v), ctx);
  }
};
