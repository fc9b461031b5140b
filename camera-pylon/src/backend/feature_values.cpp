/*
 * Converts between the camera's symbolic enumeration values and the camera library's types, by
 * linear search in two fixed tables or by the library's own name parsers, and converts gain
 * between raw steps and dB. Unknown symbols become camera errors naming the symbol or the feature.
 */
#include "feature_values.h"

#include <string>
#include <utility>

namespace camera_pylon::detail {
namespace {

using camera::PixelFormat;

constexpr std::pair<std::string_view, PixelFormat> kPixelFormats[] = {
    {"Mono8", PixelFormat::MONO8},         {"BayerRG8", PixelFormat::BayerRGGB8}, {"BayerBG8", PixelFormat::BayerBGGR8},
    {"BayerGB8", PixelFormat::BayerGBRG8}, {"BayerGR8", PixelFormat::BayerGRBG8},
};
// Both tables map onto the same five formats; the filter symbol None maps to MONO8.
constexpr std::pair<std::string_view, PixelFormat> kColorFilters[] = {
    {"None", PixelFormat::MONO8},         {"BayerRG", PixelFormat::BayerRGGB8}, {"BayerBG", PixelFormat::BayerBGGR8},
    {"BayerGB", PixelFormat::BayerGBRG8}, {"BayerGR", PixelFormat::BayerGRBG8},
};

// Passes a parsed value through, or turns its absence into the shared "unexpected <feature> enum
// string" error.
template <class E>
camera::CamResult<E> named(std::optional<E> value, std::string_view feature, std::string_view symbol) {
  if (value) return *value;
  return q2::Err(camera::CameraError("unexpected " + std::string(feature) + " enum string: " + std::string(symbol)));
}

}  // namespace

camera::CamResult<PixelFormat> pixel_format_from_symbol(std::string_view symbol) {
  for (const auto& [s, f] : kPixelFormats)
    if (s == symbol) return f;
  return q2::Err(camera::CameraError("unknown or unimplemented pixel format"));
}

// Reverse search over the same table; the first matching entry wins.
std::optional<std::string_view> pixel_format_symbol(PixelFormat f) {
  for (const auto& [s, g] : kPixelFormats)
    if (g == f) return s;
  return std::nullopt;
}

camera::CamResult<std::vector<PixelFormat>> pixel_formats_from_color_filter(std::string_view symbol) {
  for (const auto& [s, f] : kColorFilters)
    if (s == symbol) return std::vector<PixelFormat>{f};
  return q2::Err(camera::CameraError("unknown or unimplemented pixel color filter"));
}

camera::CamResult<camera::AutoMode> auto_mode_from_symbol(std::string_view feature, std::string_view symbol) {
  return named(camera::auto_mode_from_name(symbol), feature, symbol);
}

camera::CamResult<camera::TriggerMode> trigger_mode_from_symbol(std::string_view symbol) {
  return named(camera::trigger_mode_from_name(symbol), "TriggerMode", symbol);
}

camera::CamResult<camera::TriggerSelector> trigger_selector_from_symbol(std::string_view symbol) {
  return named(camera::trigger_selector_from_name(symbol), "TriggerSelector", symbol);
}

camera::CamResult<camera::AcquisitionMode> acquisition_mode_from_symbol(std::string_view symbol) {
  return named(camera::acquisition_mode_from_name(symbol), "AcquisitionMode", symbol);
}

// Builds its own message instead of using named, so its text differs from the other enumerations.
camera::CamResult<camera::ChunkSelector> chunk_selector_from_symbol(std::string_view symbol) {
  if (auto c = camera::chunk_selector_from_name(symbol)) return *c;
  return q2::Err(camera::CameraError("unknown or unimplemented ChunkSelector " + std::string(symbol)));
}

// E.g. raw 100 gives 100 x 0.0359 = 3.59 dB.
double gain_db_from_raw(int64_t raw) { return double(raw) * kDbPerRawGainStep; }

std::optional<int64_t> gain_raw_from_db(double db) {
  // E.g. 1.0 dB gives q of about 27.86, truncated to 27; -1.0 dB gives -27.
  const double q = db / kDbPerRawGainStep;
  // -2^63 <= q < 2^63 (false for NaN).
  if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) return std::nullopt;
  // The range check above keeps this conversion defined for every value that reaches it.
  return int64_t(q);
}

}  // namespace camera_pylon::detail
