#pragma once
// The tracker's settings and the types of two of them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace tracker {

// Which difference between frame and background makes a point.
enum class ContrastPolarity : std::uint8_t {
  DetectLight = 0,    // frame minus background, clamped at 0
  DetectDark = 1,     // background minus frame, clamped at 0
  DetectAbsDiff = 2,  // absolute difference
};

inline constexpr std::string_view kContrastPolarityNames[3] = {"DetectLight", "DetectDark", "DetectAbsDiff"};

// A circle in full-frame pixel coordinates; the centre may lie outside the frame.
struct CircleParams {
  std::uint16_t center_x = 0;
  std::uint16_t center_y = 0;
  std::uint16_t radius = 0;
  bool operator==(const CircleParams&) const = default;
};

inline constexpr std::string_view kCircleParamsFields[3] = {"center_x", "center_y", "radius"};

// Where points may be found: anywhere, or strictly inside one circle.
struct Everything {
  bool operator==(const Everything&) const = default;
};
using Shape = std::variant<Everything, CircleParams>;  // variant index = YAML variant index

inline constexpr std::string_view kShapeNames[2] = {"Everything", "Circle"};

struct TrackingConfig {
  bool do_update_background_model = true;
  ContrastPolarity polarity = ContrastPolarity::DetectAbsDiff;
  float alpha = 0.01f;  // carried only: the background model blends with a fixed weight
  float n_sigma = 7.0f;
  std::uint8_t bright_non_gaussian_cutoff = 255;
  std::uint8_t bright_non_gaussian_replacement = 5;
  std::uint16_t bg_update_interval = 100;
  std::uint8_t diff_threshold = 5;
  float threshold_fraction = 0.5f;  // carried only
  bool use_cmp = true;
  std::uint16_t max_num_points = 5;
  std::uint16_t feature_window_size = 10;
  float clear_fraction = 0.3f;
  std::uint8_t despeckle_threshold = 5;
  Shape valid_region = Everything{};

  // The defaults above.
  static TrackingConfig default_config() { return TrackingConfig{}; }
  bool operator==(const TrackingConfig&) const = default;
};

inline constexpr int kTrackingConfigFieldCount = 15;

// Field names in declaration order (the order the YAML writer emits them).
inline constexpr std::string_view kTrackingConfigFields[kTrackingConfigFieldCount] = {
    "do_update_background_model",
    "polarity",
    "alpha",
    "n_sigma",
    "bright_non_gaussian_cutoff",
    "bright_non_gaussian_replacement",
    "bg_update_interval",
    "diff_threshold",
    "threshold_fraction",
    "use_cmp",
    "max_num_points",
    "feature_window_size",
    "clear_fraction",
    "despeckle_threshold",
    "valid_region",
};

// The position (0..14) of the field named exactly `name`, or nullopt
// ("ignore") for any other text.
std::optional<int> match_tracking_config_field(std::string_view name);

}  // namespace tracker
