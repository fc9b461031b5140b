#pragma once
// fmt support: `{}` writes the debug text of the camera-interface values.
#include <fmt/format.h>

#include "camera-interface/features.h"
#include "camera-interface/frame_roi.h"
#include "camera-interface/pixel_format.h"

namespace ci2::detail {
template <class T>
concept NamedEnum = requires(T v) { { ci2::name(v) } -> std::convertible_to<std::string_view>; };
}

template <ci2::detail::NamedEnum T>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(T v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(ci2::name(v), ctx);
  }
};
template <>
struct fmt::formatter<ci2::PixelFormat> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(ci2::PixelFormat v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(v.debug(), ctx);
  }
};
template <>
struct fmt::formatter<ci2::FrameROI> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const ci2::FrameROI& v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(v.debug(), ctx);
  }
};
