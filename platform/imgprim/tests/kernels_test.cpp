// Every element-wise kernel against a plain scalar loop, on dense images and
// on images with row padding, over widths that leave vector tails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "imgprim/imgprim.h"

namespace imgprim {
namespace {

// Step is in bytes, and buf also holds each row's padding, so at() divides step by the element
// size to find where a row starts.
template <class T>
struct Img {
  Size size;
  int32_t step;
  std::vector<T> buf;  // step / sizeof(T) elements per row
  T* data() { return buf.data(); }
  T& at(int x, int y) { return buf[static_cast<size_t>(y) * (step / sizeof(T)) + x]; }
};

template <class T>
Img<T> random_image(std::mt19937& rng, Size s, int pad) {
  // For width 3 and pad 13, a float image has step (3 + 13) * 4 = 64 bytes; pad 0 gives a dense
  // image whose step equals its row size.
  Img<T> img{s, static_cast<int32_t>((s.width + pad) * sizeof(T)), {}};
  img.buf.resize(static_cast<size_t>(s.width + pad) * s.height);
  // Padding elements get random values too, so a kernel that writes past the row width changes
  // them and expect_equal catches it.
  for (auto& v : img.buf) {
    if constexpr (std::is_same_v<T, float>) {
      // Mostly ordinary values, some negatives, a few specials.
      int k = static_cast<int>(rng() % 40);
      // About 1 in 40 each of NaN, +infinity and -0.0f; the rest lie in [-50, 400), so conversions
      // see values below 0 and above 255.
      v = k == 0 ? NAN : k == 1 ? INFINITY : k == 2 ? -0.0f : std::uniform_real_distribution<float>(-50, 400)(rng);
    } else {
      // Integer element types keep only the low bits of the generator output.
      v = static_cast<T>(rng());
    }
  }
  return img;
}

// Floats compare by bits, so -0.0f and 0.0f differ, while any two NaNs match.
bool same(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }
bool same(uint8_t a, uint8_t b) { return a == b; }

template <class T>
void expect_equal(Img<T>& got, Img<T>& want) {
  // Padding must be untouched as well: compare whole buffers.
  ASSERT_EQ(got.buf.size(), want.buf.size());
  // The unary plus prints a uint8_t as a number rather than a character.
  for (size_t i = 0; i < got.buf.size(); ++i)
    ASSERT_TRUE(same(got.buf[i], want.buf[i])) << "element " << i << ": " << +got.buf[i] << " vs " << +want.buf[i];
}

// Dense 1000x3 runs convert_line over 3000 elements: eleven chunks of 256 and a tail of 184.
const Size kSizes[] = {{1, 1}, {3, 2}, {17, 5}, {67, 9}, {1000, 3}};

// Runs `check(rng, size, pad)` for every size, dense and padded.
void for_shapes(const std::function<void(std::mt19937&, Size, int)>& check) {
  // One generator, seeded once and shared by all shapes, makes each run see the same data while
  // each shape gets different images.
  std::mt19937 rng(42);
  for (Size s : kSizes)
    for (int pad : {0, 13}) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " pad " + std::to_string(pad));
      check(rng, s, pad);
    }
}

// nearbyint follows the current rounding mode, by default to nearest with ties to even, as the
// 2^23 addition does for kNear: 2.5 gives 2, 3.5 gives 4.
float round_even(float v) { return std::nearbyint(v); }

TEST(Kernels, FloatUnaryMatchReference) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    auto src = random_image<float>(rng, s, pad);
    auto check_inplace = [&](auto op, auto ref) {
      // got and want start identical, and the reference only touches pixels inside the width, so
      // matching padding shows that the kernel left it alone.
      auto got = src, want = src;
      ASSERT_EQ(op(got.data(), got.step, s), kOk);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) want.at(x, y) = ref(want.at(x, y));
      expect_equal(got, want);
    };
    check_inplace([](float* p, int32_t st, Size sz) { return sqr_f32_inplace(p, st, sz); },
                  [](float v) { return v * v; });
    check_inplace([](float* p, int32_t st, Size sz) { return mul_c_f32_inplace(0.3f, p, st, sz); },
                  [](float v) { return v * 0.3f; });
    check_inplace([](float* p, int32_t st, Size sz) { return set_f32(2.5f, p, st, sz); }, [](float) { return 2.5f; });

    // want's padding comes from got, so a write past the width by abs_f32 or copy_f32 is caught;
    // the reference then overwrites want's pixels with fabs of src.
    auto got = random_image<float>(rng, s, pad);
    auto want = got;
    ASSERT_EQ(abs_f32(src.data(), src.step, got.data(), got.step, s), kOk);
    ASSERT_EQ(copy_f32(src.data(), src.step, want.data(), want.step, s), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) want.at(x, y) = std::fabs(src.at(x, y));
    expect_equal(got, want);
    // In place through the two-image entry point.
    auto same_img = src, same_want = src;
    // Source and destination are one buffer with one step, a case map1 allows.
    ASSERT_EQ(abs_f32(same_img.data(), same_img.step, same_img.data(), same_img.step, s), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) same_want.at(x, y) = std::fabs(src.at(x, y));
    expect_equal(same_img, same_want);
  });
}

TEST(Kernels, SqrtMatchesReferenceAndWarnsOnlyOnNegatives) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    auto img = random_image<float>(rng, s, pad);
    // Only v < 0 sets the flag, as in the kernel's count: -0.0f and NaN do not, and -infinity
    // would.
    bool negative = false;
    auto want = img;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        negative |= want.at(x, y) < 0;
        want.at(x, y) = std::sqrt(want.at(x, y));
      }
    // Large images almost surely hold a negative and expect the warning; a 1x1 image may not.
    EXPECT_EQ(sqrt_f32_inplace(img.data(), img.step, s), negative ? kWarnSqrtNegative : kOk);
    expect_equal(img, want);
  });
}

TEST(Kernels, BinaryFloatMatchReference) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    auto a = random_image<float>(rng, s, pad);
    // Steps built from pad and pad + 4 are never both dense, so sub_f32 always takes the per-row
    // path here, with each operand on its own step.
    auto b = random_image<float>(rng, s, pad + 4);
    auto u = random_image<uint8_t>(rng, s, pad + 1);
    auto dst = random_image<float>(rng, s, pad);
    auto want = dst;
    ASSERT_EQ(sub_f32(a.data(), a.step, b.data(), b.step, dst.data(), dst.step, s), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) want.at(x, y) = b.at(x, y) - a.at(x, y);
    expect_equal(dst, want);

    auto acc = a, acc_want = a;
    ASSERT_EQ(add_weighted_f32_inplace(b.data(), b.step, acc.data(), acc.step, s, 0.05f), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        float t = acc_want.at(x, y);
        // The reference uses the same expression and order as the kernel's lambda, so the two can
        // match bit for bit.
        acc_want.at(x, y) = t + 0.05f * (b.at(x, y) - t);
      }
    expect_equal(acc, acc_want);

    auto acc8 = a, acc8_want = a;
    ASSERT_EQ(add_weighted_u8_f32_inplace(u.data(), u.step, acc8.data(), acc8.step, s, 0.05f), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        float t = acc8_want.at(x, y);
        acc8_want.at(x, y) = t + 0.05f * (static_cast<float>(u.at(x, y)) - t);
      }
    expect_equal(acc8, acc8_want);
  });
}

TEST(Kernels, ConversionsMatchReference) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    auto f = random_image<float>(rng, s, pad);
    auto u = random_image<uint8_t>(rng, s, pad + 3);
    auto uf = random_image<float>(rng, s, pad), uf_want = uf;
    ASSERT_EQ(convert_u8_f32(u.data(), u.step, uf.data(), uf.step, s), kOk);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) uf_want.at(x, y) = u.at(x, y);
    expect_equal(uf, uf_want);

    // std::round sends halves away from zero, which for the positive values that reach it matches
    // kFinancial's t + (c - t >= 0.5): 2.5 gives 3, while kNear gives 2.
    struct Mode {
      RoundMode mode;
      float (*round)(float);
    } modes[] = {{RoundMode::kNear, round_even},
                 {RoundMode::kZero, [](float v) { return std::trunc(v); }},
                 {RoundMode::kFinancial, [](float v) { return std::round(v); }}};
    for (Mode m : modes) {
      auto got = random_image<uint8_t>(rng, s, pad), want = got;
      ASSERT_EQ(convert_f32_u8(f.data(), f.step, got.data(), got.step, s, m.mode), kOk);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          float v = f.at(x, y);
          // NaN and values at or below 0 give 0, and values at or above 255 give 255, before any
          // rounding. Under kNear, 254.6 gives 255; under kZero it gives 254.
          want.at(x, y) = std::isnan(v) || v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(m.round(v));
        }
      expect_equal(got, want);
    }
  });
}

TEST(Kernels, ByteKernelsMatchReference) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    auto a = random_image<uint8_t>(rng, s, pad);
    auto b = random_image<uint8_t>(rng, s, pad + 5);
    // Each op writes to a fresh random destination. ref gets the a pixel, the b pixel and the old
    // destination pixel, so in-place kernels such as set_masked_u8 and the threshold can be
    // checked.
    auto run = [&](auto op, auto ref) {
      auto got = random_image<uint8_t>(rng, s, pad + 2), want = got;
      ASSERT_EQ(op(got), kOk);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) want.at(x, y) = ref(a.at(x, y), b.at(x, y), want.at(x, y));
      expect_equal(got, want);
    };
    run([&](Img<uint8_t>& d) { return sub_u8(a.data(), a.step, b.data(), b.step, d.data(), d.step, s, 0); },
        [](int p, int q, int) { return static_cast<uint8_t>(q > p ? q - p : 0); });
    run([&](Img<uint8_t>& d) { return abs_diff_u8(a.data(), a.step, b.data(), b.step, d.data(), d.step, s); },
        [](int p, int q, int) { return static_cast<uint8_t>(std::abs(p - q)); });
    // The reference expects 255 where the a pixel exceeds 100 and 0 elsewhere.
    run([&](Img<uint8_t>& d) { return compare_c_u8(a.data(), a.step, 100, d.data(), d.step, s, CompareOp::kGreater); },
        [](int p, int, int) { return static_cast<uint8_t>(p > 100 ? 255 : 0); });
    run([&](Img<uint8_t>& d) { return set_masked_u8(9, d.data(), d.step, s, b.data(), b.step); },
        [](int, int q, int old) { return static_cast<uint8_t>(q != 0 ? 9 : old); });
    run([&](Img<uint8_t>& d) { return set_u8(3, d.data(), d.step, s); },
        [](int, int, int) { return static_cast<uint8_t>(3); });
    // In the reference, destination pixels below 60 become 61 and the others keep their value.
    run([&](Img<uint8_t>& d) { return threshold_val_u8_inplace(d.data(), d.step, s, 60, 61, CompareOp::kLess); },
        [](int, int, int old) { return static_cast<uint8_t>(old < 60 ? 61 : old); });
  });
}

TEST(Kernels, MaxIndexMatchesReference) {
  for_shapes([](std::mt19937& rng, Size s, int pad) {
    // Cap 255 lets 255 appear, which ends max_index_u8's row scan early. Cap 200 makes every row
    // get scanned. Cap 1 leaves only 0 and 1, so ties decide the position.
    for (int cap : {255, 200, 1}) {
      auto img = random_image<uint8_t>(rng, s, pad);
      for (auto& v : img.buf) v = static_cast<uint8_t>(v % (cap + 1));
      int bx = 0, by = 0;
      // Strict > in row-major order keeps the first occurrence of the maximum.
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          if (img.at(x, y) > img.at(bx, by)) bx = x, by = y;
      uint8_t m = 0;
      // Starting at -1 makes a missing write fail the position checks.
      int32_t gx = -1, gy = -1;
      ASSERT_EQ(max_index_u8(img.data(), img.step, s, &m, &gx, &gy), kOk);
      EXPECT_EQ(m, img.at(bx, by));
      EXPECT_EQ(gx, bx);
      EXPECT_EQ(gy, by);
    }
  });
}

TEST(Kernels, ScaledSubtractionRoundsToEven) {
  const uint8_t a[] = {0, 0, 0, 0, 0, 10};
  const uint8_t b[] = {1, 2, 3, 5, 255, 4};
  uint8_t d[6];
  // The differences are 1, 2, 3, 5, 255 and 0, since 4 - 10 floors at 0. Halving with ties to even
  // gives 0.5 to 0, 1.5 to 2, 2.5 to 2 and 127.5 to 128.
  ASSERT_EQ(sub_u8(a, 6, b, 6, d, 6, {6, 1}, 1), kOk);  // halve
  EXPECT_EQ(std::vector<uint8_t>(d, d + 6), (std::vector<uint8_t>{0, 1, 2, 2, 128, 0}));
  // Doubling gives 510 for the fifth pixel, which saturates to 255.
  ASSERT_EQ(sub_u8(a, 6, b, 6, d, 6, {6, 1}, -1), kOk);  // double, saturating
  EXPECT_EQ(std::vector<uint8_t>(d, d + 6), (std::vector<uint8_t>{2, 4, 6, 10, 255, 0}));
  // 17 is one past the accepted upper bound of 16.
  EXPECT_EQ(sub_u8(a, 6, b, 6, d, 6, {6, 1}, 17), kErrScaleFactor);
}

}  // namespace
}  // namespace imgprim
