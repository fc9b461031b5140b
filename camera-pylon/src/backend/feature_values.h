#pragma once
// The camera's symbolic feature values and the camera types, and
// the gain conversion of cameras with raw gain steps.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "camera/camera_error.h"
#include "camera/features.h"
#include "camera/pixel_format.h"

namespace camera_pylon::detail {

// "PixelFormat": Mono8, BayerRG8, BayerBG8, BayerGB8, BayerGR8.
camera::CamResult<camera::PixelFormat> pixel_format_from_symbol(std::string_view symbol);
// The symbol of one of those five formats, none for any other.
std::optional<std::string_view> pixel_format_symbol(camera::PixelFormat f);
// "PixelColorFilter": None, BayerRG, BayerBG, BayerGB, BayerGR (one format each).
camera::CamResult<std::vector<camera::PixelFormat>> pixel_formats_from_color_filter(std::string_view symbol);

// `feature` names the refused feature in "unexpected <feature> enum string: <value>".
camera::CamResult<camera::AutoMode> auto_mode_from_symbol(std::string_view feature, std::string_view symbol);
camera::CamResult<camera::TriggerMode> trigger_mode_from_symbol(std::string_view symbol);
camera::CamResult<camera::TriggerSelector> trigger_selector_from_symbol(std::string_view symbol);
camera::CamResult<camera::AcquisitionMode> acquisition_mode_from_symbol(std::string_view symbol);
camera::CamResult<camera::ChunkSelector> chunk_selector_from_symbol(std::string_view symbol);

// dB per raw gain step of cameras that name their features after version 1
// of the naming convention ("GainRaw").
inline constexpr double kDbPerRawGainStep = 0.0359;
double gain_db_from_raw(int64_t raw);
// dB / 0.0359 truncated toward zero; none when that is not a number or
// lies outside the signed 64-bit range.
std::optional<int64_t> gain_raw_from_db(double db);

}  // namespace camera_pylon::detail
