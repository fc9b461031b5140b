/*
 * Tests owned-image creation, sub-views, bounds-checked row access, the operations' region check
 * and the library version check. Expected offsets and lengths follow from byte strides: an 8-bit
 * image of width 5 has stride 5, and a float image of width 3 has stride 12.
 */
#include "fastimage/image.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fastimage/init.h"
#include "fastimage/ops.h"

namespace fastimage {
namespace {

TEST(OwnedImage, NewFillsEveryPixelWithoutPadding) {
  auto u8 = OwnedImageU8::create(5, 3, 7);
  ASSERT_TRUE(u8.ok());
  EXPECT_EQ(u8->stride(), 5);
  EXPECT_EQ(u8->length(), 15u);
  for (int y = 0; y < 3; ++y)
    for (uint8_t v : u8->row(y)) EXPECT_EQ(v, 7);
  auto f = OwnedImageF32::create(3, 2, 1.5f);
  ASSERT_TRUE(f.ok());
  // Stride is in bytes: 3 floats of 4 bytes each, with no row padding.
  EXPECT_EQ(f->stride(), 12);
  EXPECT_EQ(f->length(), 24u);
  EXPECT_EQ(f->pixel(2, 1), 1.5f);
}

TEST(OwnedImage, ZeroSizeIsTheLibrarySizeError) {
  // Non-positive sizes pass the region check and reach the library, so the error is its size
  // status, while description keeps the kind name.
  const char* kText = "IppStatusError: Incorrect value for data size: width and height must be positive";
  for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {0, 0}, {-3, 2}}) {
    auto u8 = OwnedImageU8::create(w, h, 0);
    ASSERT_FALSE(u8.ok());
    EXPECT_EQ(u8.error().kind().tag(), FastImageErrorKind::Tag::IppStatusError);
    EXPECT_EQ(u8.error().display(), kText);
    EXPECT_EQ(u8.error().description(), "IppStatusError");
    auto f = OwnedImageF32::create(w, h, 0);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().display(), kText);
  }
}

TEST(OwnedImage, FromU8ReadsTheViewWithItsStride) {
  // Two rows of 3 pixels in rows of 5 bytes.
  const uint8_t buf[] = {0, 1, 255, 9, 9, 128, 7, 3, 9};
  // Bytes 3 and 4 and the last byte lie outside the 3-pixel rows and must not appear in the
  // result.
  auto f = OwnedImageF32::from_u8(ImageView<uint8_t>(buf, sizeof buf, 5, 3, 2));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->stride(), 12);
  const float want[2][3] = {{0, 1, 255}, {128, 7, 3}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(f->pixel(x, y), want[y][x]);
}

TEST(ImageView, SubViewOffsetsAndLength) {
  auto img = OwnedImageU8::create(6, 4, 0);
  ASSERT_TRUE(img.ok());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) img->row_mut(y)[x] = static_cast<uint8_t>(10 * y + x);
  auto sub = img->sub_view(2, 1, 3, 2);
  ASSERT_TRUE(sub.ok());
  // (2, 1) at stride 6 is byte 8, which leaves 24 - 8 bytes of the buffer for the sub-view.
  EXPECT_EQ(sub->data(), img->data() + 1 * 6 + 2);
  EXPECT_EQ(sub->length(), 24u - 8u);
  EXPECT_EQ(sub->stride(), 6);
  EXPECT_EQ(sub->pixel(0, 0), 12);
  EXPECT_EQ(sub->pixel(2, 1), 24);
  // A whole-image sub-view and an empty one at the end of the buffer are fine.
  EXPECT_TRUE(img->view().sub_view(0, 0, 6, 4).ok());
  // (6, 3) starts at byte 24, equal to the buffer length, so it is allowed; (6, 4) starts at byte
  // 30 and is not.
  EXPECT_TRUE(img->view().sub_view(6, 3, 0, 1).ok());
  EXPECT_FALSE(img->view().sub_view(6, 4, 0, 0).ok());
}

TEST(ImageView, SubViewOutsideTheParentIsAnError) {
  auto img = OwnedImageU8::create(6, 4, 0);
  ASSERT_TRUE(img.ok());
  struct Case {
    int x, y, w, h;
  } cases[] = {{5, 0, 2, 1}, {0, 3, 1, 2}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, -1, 1}, {7, 0, 0, 0}};
  for (auto c : cases) {
    auto sub = img->sub_view_mut(c.x, c.y, c.w, c.h);
    ASSERT_FALSE(sub.ok()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(sub.error().kind().tag(), FastImageErrorKind::Tag::Msg);
  }
}

TEST(ImageView, RowAccessOutOfBoundsThrows) {
  auto img = OwnedImageU8::create(4, 2, 0);
  ASSERT_TRUE(img.ok());
  try {
    (void)img->row(2);
    FAIL() << "row 2 of 2 rows";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "out of bounds");
  }
  EXPECT_THROW((void)img->row(-1), std::out_of_range);
  // Column 4 equals the width, one past the last pixel.
  EXPECT_THROW((void)img->pixel(4, 0), std::out_of_range);
  // A view whose buffer is shorter than its rows claim.
  const uint8_t buf[6] = {};
  // Stride 4 and width 4 over 6 bytes: row 0 ends at byte 4, and row 1 would end at byte 8.
  ImageView<uint8_t> short_view(buf, sizeof buf, 4, 4, 2);
  EXPECT_NO_THROW((void)short_view.row(0));
  EXPECT_THROW((void)short_view.row(1), std::out_of_range);
}

TEST(Ops, RegionOutsideAViewBufferIsRefusedBeforeTouchingIt) {
  std::vector<uint8_t> buf(10, 1);
  // Claims 4x4 but holds only 10 bytes.
  ImageViewMut<uint8_t> lying(buf.data(), buf.size(), 4, 4, 4);
  // A 4x4 region at stride 4 needs 3*4 + 4 = 16 bytes, more than the 10 held, and the buffer must
  // still be all 1s afterwards.
  auto r = set_u8(0, lying, to_ippi_size(4, 4));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), FastImageErrorKind::Tag::Msg);
  EXPECT_EQ(r.error().display(), "region 4x4 does not fit dst (4x4, stride 4, 10 bytes)");
  for (uint8_t v : buf) EXPECT_EQ(v, 1);
  // A region larger than the view's own size.
  auto img = OwnedImageU8::create(4, 4, 0);
  ASSERT_TRUE(img.ok());
  auto sub = img->view().sub_view(0, 0, 2, 2);
  ASSERT_TRUE(sub.ok());
  // The 3-pixel-wide region is refused on width alone, since this view is 2 wide even though its
  // buffer holds 16 bytes.
  EXPECT_FALSE(set_u8(0, ImageViewMut<uint8_t>(img->data(), 16, 4, 2, 2), to_ippi_size(3, 2)).ok());
}

TEST(Init, VersionAcceptedAndMismatchRefused) {
  // Passes only where the linked library reports exactly 2017.0.3.
  EXPECT_TRUE(fastimage_init().ok());
  EXPECT_TRUE(check_library_version(2017, 0, 3).ok());
  // The first three cases each change one part of the version; the last changes all three.
  for (auto [a, b, c] : {std::tuple{2017, 0, 2}, {2017, 1, 3}, {2018, 0, 3}, {0, 0, 0}}) {
    auto r = check_library_version(a, b, c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "MismatchedCompileRuntimeVersions");
  }
}

}  // namespace
}  // namespace fastimage
