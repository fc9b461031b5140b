// One table per operation: the values the tracker relies on (operand order,
// saturation, rounding, NaN and infinities, first maximum).
#include "fastimage/ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures.h"

namespace fastimage {
namespace {

using testing::f32_row;
using testing::pixels;
using testing::u8;
using testing::u8_row;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Same value, or both NaN; +0 and -0 differ.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Compares bit patterns through same(), so -0 and +0 differ and any NaN matches any NaN. A failed
// ASSERT on the size leaves only this helper, and the caller goes on.
void expect_same(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
}

// The 2x2 window at column 1, row 1 of the 4x3 image covers indices 5, 6, 9 and 10; every other
// pixel must keep its 1.
TEST(Set, WritesOnlyTheRegion) {
  auto img = u8(4, 3, std::vector<uint8_t>(12, 1));
  auto win = img.view_mut().sub_view(1, 1, 2, 2);
  ASSERT_TRUE(win.ok());
  ASSERT_TRUE(set_u8(9, *win, win->size()).ok());
  EXPECT_EQ(pixels(img.view()), (std::vector<uint8_t>{1, 1, 1, 1, 1, 9, 9, 1, 1, 9, 9, 1}));
  auto f = f32_row({1, 2, 3});
  // A size of 2x1 on the 3-wide row limits the fill to the first two values, so the 3 stays.
  ASSERT_TRUE(set_f32(-kInf, f, to_ippi_size(2, 1)).ok());
  expect_same(pixels(f.view()), {-kInf, -kInf, 3});
}

// Any nonzero mask byte selects, so 1 and 255 both do; where the mask is 0 the destination keeps
// its value.
TEST(SetMasked, SetsWhereTheMaskIsNotZero) {
  auto dst = u8_row({10, 11, 12, 13});
  auto mask = u8_row({0, 1, 255, 0});
  ASSERT_TRUE(set_masked_u8(0, dst, mask, dst.size()).ok());
  EXPECT_EQ(pixels(dst.view()), (std::vector<uint8_t>{10, 0, 0, 13}));
}

TEST(Copy, IsBitExact) {
  // -0, a NaN, infinity and 1e-45f (the smallest subnormal float) must all come through unchanged.
  auto src = f32_row({-0.0f, kNaN, kInf, 1e-45f, 3.25f});
  auto dst = f32_row({0, 0, 0, 0, 0});
  ASSERT_TRUE(copy_f32(src, dst, src.size()).ok());
  expect_same(pixels(dst.view()), pixels(src.view()));
}

TEST(ConvertU8F32, ExactValues) {
  auto src = u8_row({0, 1, 128, 255});
  auto dst = f32_row({-1, -1, -1, -1});
  ASSERT_TRUE(convert_u8_f32(src, dst, src.size()).ok());
  expect_same(pixels(dst.view()), {0, 1, 128, 255});
}

TEST(ConvertF32U8, SaturatesAndRoundsByMode) {
  const std::vector<float> in = {2.5f, 3.5f, -0.3f, 300.0f, 0.5f,  1.5f,        254.5f,     255.5f,
                                 kNaN, kInf, -kInf, 2.7f,   -2.7f, 0.49999997f, 254.49998f, 127.5f};
  // Near (and HintAccurate, which gives the same bytes here) rounds ties to even: 2.5 to 2, 3.5 to
  // 4, 0.5 to 0. Zero truncates: 3.5 to 3, 127.5 to 127. Financial sends ties away from zero: 2.5
  // to 3, 254.5 to 255. In every mode NaN and -inf give 0 and +inf gives 255. 0.49999997 gives 0
  // in every mode, even though adding 0.5 to it in float already rounds to 1.0.
  struct Case {
    RoundMode mode;
    std::vector<uint8_t> want;
  } cases[] = {
      {RoundMode::Near, {2, 4, 0, 255, 0, 2, 254, 255, 0, 255, 0, 3, 0, 0, 254, 128}},
      {RoundMode::HintAccurate, {2, 4, 0, 255, 0, 2, 254, 255, 0, 255, 0, 3, 0, 0, 254, 128}},
      {RoundMode::Zero, {2, 3, 0, 255, 0, 1, 254, 255, 0, 255, 0, 2, 0, 0, 254, 127}},
      {RoundMode::Financial, {3, 4, 0, 255, 1, 2, 255, 255, 0, 255, 0, 3, 0, 0, 254, 128}},
  };
  auto src = f32_row(in);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Prefilled with 77 so that any byte the conversion skips would show.
    auto dst = u8_row(std::vector<uint8_t>(in.size(), 77));
    ASSERT_TRUE(convert_f32_u8(src, dst, c.mode, src.size()).ok());
    EXPECT_EQ(pixels(dst.view()), c.want);
  }
}

TEST(FloatInPlace, SquareAndMultiply) {
  // 1e20 squared overflows to inf, and -0 squared is +0.
  auto sq = f32_row({3, -2, 1e20f, kNaN, -0.0f, 0.5f});
  ASSERT_TRUE(sqr_f32_inplace(sq, sq.size()).ok());
  expect_same(pixels(sq.view()), {9, 4, kInf, kNaN, 0.0f, 0.25f});
  auto mul = f32_row({3, -2, kInf, 1.5f});
  ASSERT_TRUE(mul_c_f32_inplace(7.0f, mul, mul.size()).ok());
  expect_same(pixels(mul.view()), {21, -14, kInf, 10.5f});
  auto by_zero = f32_row({kInf, 2});
  // 0 times inf is NaN, so a zero factor does not clear every pixel.
  ASSERT_TRUE(mul_c_f32_inplace(0.0f, by_zero, by_zero.size()).ok());
  expect_same(pixels(by_zero.view()), {kNaN, 0});
}

TEST(Sqrt, NegativeGivesNaNAndTheWarningBecomesAnError) {
  auto ok = f32_row({9, 2, 0, kInf, -0.0f});
  ASSERT_TRUE(sqrt_f32_inplace(ok, ok.size()).ok());
  // The square root of -0 stays -0.
  expect_same(pixels(ok.view()), {3, std::sqrt(2.0f), 0, kInf, -0.0f});

  auto neg = f32_row({16, -1, 4});
  // -1 yields a NaN and a positive library status, which the wrapper reports as an IppStatusError
  // carrying the library's message.
  auto r = sqrt_f32_inplace(neg, neg.size());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), FastImageErrorKind::Tag::IppStatusError);
  EXPECT_GT(r.error().kind().status(), 0);  // a warning, still an error here
  EXPECT_EQ(r.error().display(), "IppStatusError: Negative value(s) for the argument in the square root operation");
  // The pixels the library wrote stay written.
  expect_same(pixels(neg.view()), {4, kNaN, 2});
}

// Only the sign bit changes: -0 becomes +0, -inf becomes inf, and NaN stays NaN.
TEST(Abs, ClearsTheSign) {
  auto src = f32_row({-3, 3, -0.0f, -kInf, kNaN});
  auto dst = f32_row({0, 0, 0, 0, 0});
  ASSERT_TRUE(abs_f32(src, dst, src.size()).ok());
  expect_same(pixels(dst.view()), {3, 3, 0.0f, kInf, kNaN});
}

TEST(SubF32, SecondMinusFirst) {
  auto src1 = f32_row({4, 10, kInf, 1});
  auto src2 = f32_row({10, 4, kInf, kNaN});
  auto dst = f32_row({0, 0, 0, 0});
  // The result is src2 minus src1 (10-4 = 6, 4-10 = -6); inf minus inf, and anything with a NaN,
  // gives NaN.
  ASSERT_TRUE(sub_f32(src1, src2, dst, dst.size()).ok());
  expect_same(pixels(dst.view()), {6, -6, kNaN, kNaN});
}

TEST(SubU8, SecondMinusFirstSaturatingAtZero) {
  auto src1 = u8_row({4, 10, 0, 255, 7});
  auto src2 = u8_row({10, 4, 255, 0, 7});
  auto dst = u8_row({1, 1, 1, 1, 1});
  // src2 minus src1, clamped to 0..255: 10-4 = 6, 4-10 = 0, 255-0 = 255, 0-255 = 0, 7-7 = 0.
  ASSERT_TRUE(sub_u8(src1, src2, dst, 0, dst.size()).ok());
  EXPECT_EQ(pixels(dst.view()), (std::vector<uint8_t>{6, 0, 255, 0, 0}));
}

TEST(AbsDiffU8, EitherOrder) {
  auto src1 = u8_row({4, 10, 0, 255, 7});
  auto src2 = u8_row({10, 4, 255, 0, 7});
  auto dst = u8_row({1, 1, 1, 1, 1});
  // The absolute difference does not depend on operand order: 4 and 10 give 6 both ways, and 0 and
  // 255 give 255.
  ASSERT_TRUE(abs_diff_u8(src1, src2, dst, dst.size()).ok());
  EXPECT_EQ(pixels(dst.view()), (std::vector<uint8_t>{6, 6, 255, 255, 0}));
}

TEST(AddWeighted, AccumulatesTPlusAlphaTimesSMinusT) {
  const float a = 0.05f;
  const std::vector<float> t = {100, 0, 255, 17.3f, 5};
  const std::vector<uint8_t> s = {200, 255, 0, 99, 5};
  std::vector<float> want;
  // The reference is computed as t + a*(s - t) in float, in this order, so the library's result
  // must match its rounding bit for bit. For example, 100 + 0.05*(200-100) = 105.
  for (size_t i = 0; i < t.size(); ++i) want.push_back(t[i] + a * (static_cast<float>(s[i]) - t[i]));
  EXPECT_EQ(want[0], 105.0f);
  EXPECT_EQ(want[1], 12.75f);
  EXPECT_EQ(want[4], 5.0f);

  auto acc = f32_row(t);
  // The 8-bit source and its float copy must leave the same values in the accumulator.
  ASSERT_TRUE(add_weighted_u8_f32_inplace(u8_row(s), acc, a, acc.size()).ok());
  expect_same(pixels(acc.view()), want);

  std::vector<float> sf(s.begin(), s.end());
  auto acc2 = f32_row(t);
  ASSERT_TRUE(add_weighted_f32_inplace(f32_row(sf), acc2, a, acc2.size()).ok());
  expect_same(pixels(acc2.view()), want);

  // alpha 1 takes the source, alpha 0 keeps the accumulator.
  auto one = f32_row(t);
  ASSERT_TRUE(add_weighted_f32_inplace(f32_row(sf), one, 1.0f, one.size()).ok());
  expect_same(pixels(one.view()), sf);
}

// Each result byte is 255 where the comparison holds and 0 where it does not. dst starts at 7 so
// that every byte must be written. Greater than 255 matches nothing; Greater than 0 matches
// everything but 0.
TEST(CompareC, GreaterThanAndLessThan) {
  auto src = u8_row({0, 100, 101, 254, 255});
  struct Case {
    CompareOp op;
    uint8_t value;
    std::vector<uint8_t> want;
  } cases[] = {
      {CompareOp::Greater, 100, {0, 0, 255, 255, 255}}, {CompareOp::Greater, 255, {0, 0, 0, 0, 0}},
      {CompareOp::Greater, 0, {0, 255, 255, 255, 255}}, {CompareOp::Less, 101, {255, 255, 0, 0, 0}},
      {CompareOp::GreaterEq, 254, {0, 0, 0, 255, 255}}, {CompareOp::LessEq, 0, {255, 0, 0, 0, 0}},
      {CompareOp::Eq, 101, {0, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    auto dst = u8_row({7, 7, 7, 7, 7});
    ASSERT_TRUE(compare_c_u8(src, c.value, dst, c.op, src.size()).ok());
    EXPECT_EQ(pixels(dst.view()), c.want) << static_cast<int>(c.op) << " " << int(c.value);
  }
}

TEST(ThresholdVal, LessThanReplacesBelowOnly) {
  auto img = u8_row({0, 4, 5, 6, 255});
  // Less replaces values strictly below the threshold with the given value, so 5 itself is
  // untouched; Greater replaces 6 and 255 by 1. Eq is not accepted and comes back as a status
  // error.
  ASSERT_TRUE(threshold_val_u8_inplace(img, 5, 5, CompareOp::Less, img.size()).ok());
  EXPECT_EQ(pixels(img.view()), (std::vector<uint8_t>{5, 5, 5, 6, 255}));
  auto g = u8_row({0, 4, 5, 6, 255});
  ASSERT_TRUE(threshold_val_u8_inplace(g, 5, 1, CompareOp::Greater, g.size()).ok());
  EXPECT_EQ(pixels(g.view()), (std::vector<uint8_t>{0, 4, 5, 1, 1}));
  auto bad = threshold_val_u8_inplace(g, 5, 1, CompareOp::Eq, g.size());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind().tag(), FastImageErrorKind::Tag::IppStatusError);
}

// MaxIndex holds value, x, y. The scan goes row by row, left to right, and keeps the first
// maximum. In the "lower row wins" case (5,2) beats (1,3) because row 2 is scanned first. An
// all-zero image gives (0,0), and the 255 at (3,1) wins over the later 255 at (0,2).
TEST(MaxIndex, FirstOccurrenceInRowOrder) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::tuple<int, int, uint8_t>> set;
    MaxIndex want;
  } cases[] = {
      {"all zero", 6, 4, {}, {0, 0, 0}},
      {"lower row wins", 6, 4, {{5, 2, 7}, {1, 3, 7}}, {7, 5, 2}},
      {"same row: left wins", 6, 4, {{4, 1, 9}, {2, 1, 9}, {0, 3, 8}}, {9, 2, 1}},
      {"255 stops early, first still wins", 6, 4, {{3, 1, 255}, {0, 2, 255}, {5, 0, 254}}, {255, 3, 1}},
      {"last pixel", 6, 4, {{5, 3, 1}}, {1, 5, 3}},
      {"one column", 1, 5, {{0, 3, 4}, {0, 4, 4}}, {4, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = u8(c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w * c.h), 0));
    for (auto [x, y, v] : c.set) img.row_mut(y)[x] = v;
    auto m = max_index_u8(img, img.size());
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*m, c.want);
  }
}

TEST(MaxIndex, SubViewCoordinatesAreRelative) {
  auto img = u8(5, 5, std::vector<uint8_t>(25, 0));
  img.row_mut(0)[0] = 200;  // outside the window
  img.row_mut(3)[2] = 50;
  auto win = img.view().sub_view(1, 2, 3, 3);
  ASSERT_TRUE(win.ok());
  auto m = max_index_u8(*win, win->size());
  ASSERT_TRUE(m.ok());
  // The 50 at column 2, row 3 lies at (1,1) relative to the window at (1,2); the 200 outside the
  // window is not seen.
  EXPECT_EQ(*m, (MaxIndex{50, 1, 1}));
}

TEST(Ops, ZeroSizeIsTheLibrarySizeError) {
  auto a = u8_row({1, 2});
  auto f = f32_row({1, 2});
  // A width or height of zero or below is refused by each operation with the same library message.
  for (FastImageSize size : {to_ippi_size(0, 1), to_ippi_size(2, 0), to_ippi_size(-1, -1)}) {
    auto r1 = abs_diff_u8(a, a, a, size);
    auto r2 = sqr_f32_inplace(f, size);
    auto r3 = max_index_u8(a, size);
    ASSERT_FALSE(r1.ok() || r2.ok() || r3.ok());
    for (const FastImageError* e : {&r1.error(), &r2.error(), &r3.error()})
      EXPECT_EQ(e->display(), "IppStatusError: Incorrect value for data size: width and height must be positive");
  }
}

}  // namespace
}  // namespace fastimage
