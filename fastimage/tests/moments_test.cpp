/*
 * Checks MomentState as filled by moments_u8. computed() creates a state with the Fast hint, fills
 * it from an 8-bit view and hands it back, and spatial() and central() read channel 0 of it. Reads
 * must fail until one computation has succeeded, and a failed computation leaves the state
 * unreadable. The tests trace raw sums of a single pixel with offsets, central moments of small
 * spots, exact sums on a large random image, and the library errors for an empty mass and for
 * refused orders.
 */
#include "fastimage/moments.h"

#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"

namespace fastimage {
namespace {

using testing::u8;

// Failures are recorded with EXPECT rather than ASSERT, because gtest's ASSERT can only be used in
// functions that return void.
MomentState computed(ImageView<uint8_t> v) {
  auto st = MomentState::create(AlgorithmHint::Fast);
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(moments_u8(v, *st).ok());
  return std::move(st).value();
}

// On a failed read the EXPECT has already marked the test as failed; -1 only gives the caller some
// value to compare.
double spatial(const MomentState& s, uint32_t m, uint32_t n, MomentOffset off = {0, 0}) {
  auto r = s.spatial_moment(m, n, 0, off);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : -1;
}

double central(const MomentState& s, uint32_t m, uint32_t n) {
  auto r = s.central_moment(m, n, 0);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : -1;
}

TEST(Moments, ReadBeforeComputeIsNotInitialized) {
  auto st = MomentState::create(AlgorithmHint::Fast);
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->computed());
  auto s = st->spatial_moment(0, 0, 0, {0, 0});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind().tag(), FastImageErrorKind::Tag::MomentStateNotInitialized);
  EXPECT_EQ(s.error().display(), "MomentStateNotInitialized");
  auto c = st->central_moment(1, 1, 0);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().display(), "MomentStateNotInitialized");
  // A failed computation does not count.
  auto empty = u8(2, 2, {0, 0, 0, 0});
  // The view built over the 2x2 buffer makes moments_u8 fail, and the state must stay uncomputed
  // afterwards.
  EXPECT_FALSE(moments_u8(ImageView<uint8_t>(empty.data(), 4, 2, 0, 2), *st).ok());
  EXPECT_FALSE(st->computed());
  EXPECT_FALSE(st->spatial_moment(0, 0, 0, {0, 0}).ok());
}

TEST(Moments, SpatialSumsOfOnePixelAndOffsets) {
  // 10 at column 2, row 3 of a 4x5 image.
  std::vector<uint8_t> p(20, 0);
  // Row-major with width 4: index 3*4+2 = 14. With m the power of x and n the power of y, M21 =
  // 10*2*2*3 = 120. The offset is added to the coordinates, so {2,1,{1,-5}} gives 10*(2+1)^2*(3-5)
  // = -180.
  p[3 * 4 + 2] = 10;
  auto s = computed(u8(4, 5, p));
  EXPECT_TRUE(s.computed());
  struct Case {
    uint32_t m, n;
    MomentOffset off;
    double want;
  } cases[] = {
      {0, 0, {0, 0}, 10}, {1, 0, {0, 0}, 20},  {0, 1, {0, 0}, 30},    {2, 0, {0, 0}, 40},  {1, 1, {0, 0}, 60},
      {0, 2, {0, 0}, 90}, {3, 0, {0, 0}, 80},  {2, 1, {0, 0}, 120},   {1, 2, {0, 0}, 180}, {0, 3, {0, 0}, 270},
      {1, 0, {5, 0}, 70}, {1, 1, {-2, -1}, 0}, {2, 1, {1, -5}, -180},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spatial(s, c.m, c.n, c.off), c.want) << c.m << "," << c.n << " off " << c.off.x << "," << c.off.y;
}

// Traced values: the symmetric spot has mass 20 and centre (1,1). Only columns 0 and 2 add to
// mu20, each with a column sum of 4 at distance 1, which gives 8. The line has mean x 1.5, so mu20
// = 5*(2.25+0.25+0.25+2.25) = 25. Each end pixel of the diagonal adds 4*1*1 to mu11.
TEST(Moments, CentralMomentsOfSmallSpots) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint8_t> px;
    double mu11, mu20, mu02;
  } cases[] = {
      // Symmetric about its centre: no cross term.
      {"symmetric", 3, 3, {1, 2, 1, 2, 8, 2, 1, 2, 1}, 0, 8, 8},
      // Separable and lopsided: I = a(x) b(y), a = 1 3 7, b = 2 5.
      {"separable", 3, 2, {2, 6, 14, 5, 15, 35}, 0, 0, 0},
      // A horizontal line.
      {"line", 4, 1, {5, 5, 5, 5}, 0, 25, 0},
      // A diagonal: x and y move together.
      {"diagonal", 3, 3, {4, 0, 0, 0, 4, 0, 0, 0, 4}, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = computed(u8(c.w, c.h, c.px));
    EXPECT_EQ(central(s, 1, 1), c.mu11);
    // For the separable spot only mu11 is checked; its mu20 and mu02 fields are not compared.
    if (std::string(c.name) != "separable") {
      EXPECT_EQ(central(s, 2, 0), c.mu20);
      EXPECT_EQ(central(s, 0, 2), c.mu02);
    }
  }
}

TEST(Moments, SeparableSpotOffCentreInAWindowHasNoCrossTerm) {
  // A lopsided separable spot inside a larger image, measured through a
  // strided window: mu11 must be exactly 0, not a rounding residue.
  auto img = u8(40, 30, std::vector<uint8_t>(1200, 0));
  const uint8_t a[5] = {3, 7, 13, 5, 2};  // products stay below 256
  const uint8_t b[4] = {1, 6, 9, 4};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) img.row_mut(20 + y)[13 + x] = static_cast<uint8_t>(a[x] * b[y]);
  // The window starts at column 9, row 15 and is 17 wide and 13 high. The spot, at columns 13 to
  // 17 and rows 20 to 23, lies wholly inside it but off its centre.
  auto win = img.view().sub_view(9, 15, 17, 13);
  ASSERT_TRUE(win.ok());
  auto s = computed(*win);
  EXPECT_EQ(central(s, 1, 1), 0.0);
  EXPECT_GT(central(s, 2, 0), 0.0);
  EXPECT_GT(central(s, 0, 2), 0.0);
}

TEST(Moments, ExactOnALargeRandomImage) {
  // Crosses the library's internal column stripes; every sum must be exact.
  const int w = 700, h = 90;
  // A fixed seed keeps the image the same on every run; each pixel takes the low byte of a
  // generator word.
  std::mt19937 rng(7);
  std::vector<uint8_t> px(static_cast<size_t>(w * h));
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  auto s = computed(u8(w, h, px));
  for (uint32_t m = 0; m <= 3; ++m)
    for (uint32_t n = 0; m + n <= 3; ++n) {
      // The reference is summed exactly in __int128. Converting it to double loses nothing here:
      // the largest sum, M30, is at most 255*90*(699*700/2)^2 ≈ 1.37e15, below 2^53.
      __int128 sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          __int128 t = px[static_cast<size_t>(y * w + x)];
          for (uint32_t i = 0; i < m; ++i) t *= x;
          for (uint32_t i = 0; i < n; ++i) t *= y;
          sum += t;
        }
      EXPECT_EQ(spatial(s, m, n), static_cast<double>(sum)) << m << "," << n;
    }
}

TEST(Moments, CentralOfAnEmptyWindowAndBadOrdersAreLibraryErrors) {
  // With every pixel 0 the mass M00 is 0, so there is no centroid. The central read therefore
  // fails with the library's status error even though the state is computed.
  auto s = computed(u8(3, 3, std::vector<uint8_t>(9, 0)));
  EXPECT_EQ(spatial(s, 0, 0), 0.0);
  auto c = s.central_moment(1, 1, 0);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind().tag(), FastImageErrorKind::Tag::IppStatusError);
  auto s2 = computed(u8(1, 1, {1}));
  // A total order above 3 (4,0 and 2,2), channel 1 and a huge order each come back as the
  // library's status error.
  for (auto [m, n, ch] : {std::tuple{4u, 0u, 0u}, {2u, 2u, 0u}, {0u, 0u, 1u}, {0xffffffffu, 0u, 0u}}) {
    auto r = s2.spatial_moment(m, n, ch, {0, 0});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind().tag(), FastImageErrorKind::Tag::IppStatusError);
  }
}

}  // namespace
}  // namespace fastimage
