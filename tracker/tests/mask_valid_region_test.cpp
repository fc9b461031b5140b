/*
 * Checks compute_valid_region_mask, which turns a Shape into an 8-bit mask of the frame size where
 * 0 marks a valid pixel and 255 an excluded one. The helpers render a mask as text or count one
 * value, so small masks are compared pixel by pixel and large ones by totals. The cases cover the
 * whole frame, circle boundaries, circles far outside or larger than the frame, and sizes the
 * image library refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "tracker/valid_region.h"

namespace {

using namespace tracker;

// EXPECT_TRUE lets the test continue after a failed call, and the value is taken in either case.
fastimage::OwnedImageU8 mask_of(uint32_t w, uint32_t h, const Shape& s) {
  auto r = compute_valid_region_mask(w, h, s);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// The mask as rows of '.' (valid, 0) and '#' (excluded, 255).
std::string picture(const fastimage::OwnedImageU8& m) {
  std::string s;
  for (int32_t y = 0; y < m.height(); ++y) {
    // '?' marks any value other than 0 or 255, so such a value makes the picture comparison fail.
    for (uint8_t v : m.row(y)) s += v == 0 ? '.' : v == 255 ? '#' : '?';
    s += '\n';
  }
  return s;
}

size_t count(const fastimage::OwnedImageU8& m, uint8_t value) {
  size_t n = 0;
  for (int32_t y = 0; y < m.height(); ++y)
    for (uint8_t v : m.row(y)) n += v == value;
  return n;
}

TEST(ValidRegionMask, EverythingExcludesNothing) {
  auto m = mask_of(640, 480, Everything{});
  EXPECT_EQ(m.width(), 640);
  EXPECT_EQ(m.height(), 480);
  EXPECT_EQ(m.stride(), 640);
  EXPECT_EQ(count(m, 0), 640u * 480u);
}

TEST(ValidRegionMask, BoundaryBelongsToTheExcludedPart) {
  auto m = mask_of(640, 480, CircleParams{320, 240, 240});
  struct Row {
    int32_t x, y;
    uint8_t want;
  };
  // With center 320,240 and radius 240, pixels exactly 240 away (x 80 and 560 on row 240, and
  // 320,0) are excluded, while those one pixel nearer are valid. So a pixel is valid only when it
  // lies strictly inside the circle.
  const Row rows[] = {
      {80, 240, 255}, {81, 240, 0}, {559, 240, 0}, {560, 240, 255}, {320, 0, 255},   {320, 1, 0},
      {320, 240, 0},  {0, 0, 255},  {639, 0, 255}, {0, 479, 255},   {639, 479, 255}, {320, 479, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(m.pixel(r.x, r.y), r.want) << r.x << "," << r.y;
  for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(m.pixel(x, 0), 255) << x;
}

TEST(ValidRegionMask, SmallCirclesPixelByPixel) {
  // Radius 2 at 2,2 keeps the 3x3 block. A corner such as 1,1 is at squared distance 2, below 4,
  // while an edge midpoint such as 2,0 is at exactly 4 and is excluded. With the center at 0,0 the
  // circle is clipped to the 2x2 corner, and radius 1 keeps only the center.
  EXPECT_EQ(picture(mask_of(5, 5, CircleParams{2, 2, 2})),
            "#####\n"
            "#...#\n"
            "#...#\n"
            "#...#\n"
            "#####\n");
  EXPECT_EQ(picture(mask_of(7, 4, CircleParams{0, 0, 2})),
            "..#####\n"
            "..#####\n"
            "#######\n"
            "#######\n");
  EXPECT_EQ(picture(mask_of(5, 3, CircleParams{2, 1, 1})),
            "#####\n"
            "##.##\n"
            "#####\n");
}

TEST(ValidRegionMask, ExtremeCircles) {
  struct Row {
    CircleParams c;
    size_t excluded;
  };
  // Coordinates up to 65535 give the geometric answer. From 65535,65535 the nearest frame pixel,
  // 639,479, is about 91890 away, so even radius 65535 excludes the whole frame, while from 0,0
  // that radius covers it all.
  const Row rows[] = {
      {{320, 240, 0}, 640u * 480u},       // radius 0 excludes every pixel
      {{320, 240, 60000}, 0},             // larger than the frame
      {{65535, 65535, 10}, 640u * 480u},  // wholly outside the frame
      {{65535, 65535, 65535}, 640u * 480u},
      {{0, 0, 65535}, 0},
  };
  for (const auto& r : rows) {
    auto m = mask_of(640, 480, r.c);
    EXPECT_EQ(count(m, 255), r.excluded) << r.c.center_x << "," << r.c.center_y << " r=" << r.c.radius;
    // Every pixel is either 0 or 255.
    EXPECT_EQ(count(m, 0) + count(m, 255), 640u * 480u);
  }
}

TEST(ValidRegionMask, ZeroSizeIsAnImageError) {
  // A zero width or height, or a width that does not fit the int32_t image dimensions, is refused
  // by the image library and arrives wrapped as a FastImageError kind.
  for (auto [w, h] : {std::pair{0u, 480u}, std::pair{640u, 0u}, std::pair{0x80000000u, 1u}}) {
    auto r = compute_valid_region_mask(w, h, CircleParams{1, 1, 1});
    ASSERT_FALSE(r.ok()) << w << "x" << h;
    EXPECT_EQ(r.error().kind().tag(), ImageTrackerErrorKind::Tag::FastImageError);
  }
}

}  // namespace
