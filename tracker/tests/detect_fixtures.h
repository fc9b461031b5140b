/*
 * Builds filled test images and a running background model that matches a given image, for the
 * detection and background tests. Any failure inside these helpers is recorded as a gtest failure.
 */
#pragma once
// Small images and running models for the background and detection tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fastimage/image.h"
#include "fastimage/init.h"
#include "fastimage/ops.h"
#include "tracker/background_model.h"

namespace tracker::testing {

using fastimage::OwnedImageF32;
using fastimage::OwnedImageU8;

// A w by h image with every pixel set to v. A failed create is recorded as a test failure.
inline OwnedImageU8 filled(int32_t w, int32_t h, uint8_t v) {
  auto img = OwnedImageU8::create(w, h, v);
  EXPECT_TRUE(img.ok());
  return std::move(img).value();
}

inline OwnedImageF32 filled_f32(int32_t w, int32_t h, float v) {
  auto img = OwnedImageF32::create(w, h, v);
  EXPECT_TRUE(img.ok());
  return std::move(img).value();
}

// There is no bounds check, so x and y must lie inside the image.
inline void put(OwnedImageU8& img, int32_t x, int32_t y, uint8_t v) { img.row_mut(y)[static_cast<size_t>(x)] = v; }

// A running model whose background is exactly `bg`: mean_u8 equals it and
// the threshold is 0 everywhere.
inline BackgroundModel running_model(const OwnedImageU8& bg) {
  EXPECT_TRUE(fastimage::fastimage_init().ok());
  // Mean and mean square start from bg as floats, squared in place. For 8-bit values the largest
  // square, 65025, is still an exact float.
  auto mean = OwnedImageF32::from_u8(bg.view());
  auto mean_sq = OwnedImageF32::from_u8(bg.view());
  EXPECT_TRUE(mean.ok() && mean_sq.ok());
  EXPECT_TRUE(fastimage::sqr_f32_inplace(*mean_sq, bg.size()).ok());
  auto model = BackgroundModel::create(std::move(mean).value(), std::move(mean_sq).value(),
                                       filled_f32(bg.width(), bg.height(), 0));
  EXPECT_TRUE(model.ok());
  EXPECT_TRUE(update_background_model(*model, bg.view(), 7.0f, 255, 5).ok());
  return std::move(model).value();
}

// Every pixel in row order, so two images compare as plain vectors.
template <fastimage::Pixel T>
std::vector<T> pixels(const fastimage::OwnedImage<T>& img) {
  std::vector<T> out;
  for (int32_t y = 0; y < img.height(); ++y)
    for (T p : img.row(y)) out.push_back(p);
  return out;
}

}  // namespace tracker::testing
