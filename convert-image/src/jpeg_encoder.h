#pragma once
// Baseline JFIF encoding through the libjpeg API (not TurboJPEG, whose
// TJ_* environment variables could change the output).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace convert_image::detail {

enum class JpegInput { Grey, Rgb };

// Encodes `height` rows of `width` pixels, rows `pitch` bytes apart. Quality
// is clamped to 1..100. Returns the file, or the library's message.
q2::Result<std::vector<uint8_t>, std::string> encode_jpeg(const uint8_t* pixels, size_t pitch,
                                                          uint32_t width, uint32_t height,
                                                          JpegInput input, int quality);

}  // namespace convert_image::detail
