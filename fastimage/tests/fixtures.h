/*
 * Builds small owned images from pixel lists and reads views back into row-order lists for the
 * operation tests.
 */
#pragma once
// Small images for the operation tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fastimage/image.h"

namespace fastimage::testing {

// A w x h image holding `pixels` in row order.
template <Pixel T>
OwnedImage<T> image(int32_t w, int32_t h, const std::vector<T>& pixels) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and image()
  // returns the image.
  auto img = OwnedImage<T>::create(w, h, T{});
  EXPECT_TRUE(img.ok());
  EXPECT_EQ(pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->row_mut(y)[x] = pixels[static_cast<size_t>(y * w + x)];
  return std::move(img).value();
}

inline OwnedImageU8 u8(int32_t w, int32_t h, const std::vector<uint8_t>& p) { return image<uint8_t>(w, h, p); }
inline OwnedImageF32 f32(int32_t w, int32_t h, const std::vector<float>& p) { return image<float>(w, h, p); }

// One row of pixels.
inline OwnedImageU8 u8_row(const std::vector<uint8_t>& p) { return u8(static_cast<int32_t>(p.size()), 1, p); }
inline OwnedImageF32 f32_row(const std::vector<float>& p) { return f32(static_cast<int32_t>(p.size()), 1, p); }

template <Pixel T>
std::vector<T> pixels(const ImageView<T>& v) {
  std::vector<T> out;
  for (int32_t y = 0; y < v.height(); ++y)
    for (T p : v.row(y)) out.push_back(p);
  return out;
}

}  // namespace fastimage::testing
