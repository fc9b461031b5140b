/*
 * Converts pixel format variants to and from names through one table in Variant order, and builds
 * the debug text, which adds the byte order only for 16-bit encodings.
 */
#include "camera/pixel_format.h"

#include <array>

namespace camera {
namespace {

constexpr std::array<std::string_view, PixelFormat::kVariantCount> kNames = {
    "RGB8",        "RGBA8",       "RGB16",      "RGBA16",     "BGR8",       "BGRA8",      "BGR16",       "BGRA16",
    "MONO8",       "MONO16",      "BayerRGGB8", "BayerBGGR8", "BayerGBRG8", "BayerGRBG8", "BayerRGGB16", "BayerBGGR16",
    "BayerGBRG16", "BayerGRBG16", "YUV444",     "YUV422",     "YUV420",     "YUV411",
};

}  // namespace

std::string_view name(Endianness e) { return e == Endianness::Big ? "Big" : "Little"; }

std::string_view name(PixelFormat::Variant v) { return kNames[static_cast<size_t>(v)]; }

std::optional<PixelFormat::Variant> pixel_format_variant_from_name(std::string_view s) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == s) return static_cast<PixelFormat::Variant>(i);
  return std::nullopt;
}

// E.g. MONO16 with Big byte order gives "MONO16(Big)" and MONO8 gives "MONO8";
// pixel_format_variant_from_name takes only the bare name, so it rejects the suffixed form.
std::string PixelFormat::debug() const {
  std::string s(name(variant_));
  if (is_16bit()) {
    s += '(';
    s += name(endianness_);
    s += ')';
  }
  return s;
}

}  // namespace camera
