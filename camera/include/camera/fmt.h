/*
 * Lets fmt format the camera enums, PixelFormat and FrameROI with `{}`; each formatter turns the
 * value into its text and hands it to the string_view formatter, whose parsing it inherits, so
 * width and alignment specs apply.
 */
#pragma once
// fmt support: `{}` writes the debug text of the camera values.
#include <fmt/format.h>

#include "camera/features.h"
#include "camera/frame_roi.h"
#include "camera/pixel_format.h"

namespace camera::detail {
// Met by every type with a camera::name overload, so the generic formatter covers the feature
// enums, Endianness and PixelFormat::Variant.
template <class T>
concept NamedEnum = requires(T v) {
  { camera::name(v) } -> std::convertible_to<std::string_view>;
};
}  // namespace camera::detail

template <camera::detail::NamedEnum T>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(T v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(camera::name(v), ctx);
  }
};
template <>
struct fmt::formatter<camera::PixelFormat> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(camera::PixelFormat v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(v.debug(), ctx);
  }
};
template <>
struct fmt::formatter<camera::FrameROI> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const camera::FrameROI& v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(v.debug(), ctx);
  }
};
