/*
 * Tests the Bayer path of convert_image: bayer_to_rgb8 and frame_to_jpeg on synthetic mosaics of
 * one flat colour, then demosaic_bayer8 directly on its filter byte, method byte and size limits,
 * then the texts of the error types. mosaic() builds each input by sampling kColour through
 * channel_at, so a correct demosaic must give kColour back wherever a pixel has neighbours on
 * every side. kFilters ties each PixelFormat to its 2x2 layout string and to the filter byte that
 * demosaic_bayer8 takes, so every test can loop over all four sensor layouts.
 */
#include <gtest/gtest.h>

#include "camera/testing/test_frames.h"
#include "convert-image/convert_image.h"
#include "jpeg_decode.h"

namespace {

using camera::CameraFrame;
using camera::PixelFormat;
using convert_image::bayer_to_rgb8;
using convert_image::demosaic_bayer8;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kColour{200, 100, 30};

// The colour each filter puts at (x, y): 0 red, 1 green, 2 blue.
int channel_at(const char* layout, uint32_t x, uint32_t y) {
  // The layout string is the 2x2 tile read row by row, so the index is (y % 2) * 2 + x % 2: for
  // "GRBG", (1, 0) gives index 1, 'R', channel 0, and (0, 1) gives index 2, 'B', channel 2.
  char c = layout[(y % 2) * 2 + (x % 2)];
  // Any letter other than R or G counts as blue.
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

// A mosaic of a uniformly coloured scene as a sensor with `layout` sees it.
CameraFrame mosaic(PixelFormat f, const char* layout, uint32_t w, uint32_t h) {
  // Only the frame's size, format and other fields are kept; every pixel is overwritten below at y
  // * w + x, which relies on make_frame giving a stride equal to w.
  CameraFrame frame = camera::testing::make_frame(w, h, f);
  const uint8_t value[3] = {kColour.r, kColour.g, kColour.b};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) frame.image_data[y * w + x] = value[channel_at(layout, x, y)];
  return frame;
}

struct Filter {
  PixelFormat format;
  const char* layout;
  uint8_t filter_byte;  // the library's filter value minus 512
};
// The order follows the filter bytes 0 to 3; FilterByte relies on 3 being BGGR.
const Filter kFilters[] = {
    {PixelFormat::BayerRGGB8, "RGGB", 0},
    {PixelFormat::BayerGBRG8, "GBRG", 1},
    {PixelFormat::BayerGRBG8, "GRBG", 2},
    {PixelFormat::BayerBGGR8, "BGGR", 3},
};

// The outer row and column are skipped because edge pixels lack neighbours on one side; for 7x5
// the checked region is x 1..5, y 1..3.
TEST(BayerToRgb8, EachFilterGivesTheSceneColourInside) {
  for (const auto& f : kFilters) {
    for (auto [w, h] : {std::pair{16u, 12u}, {7u, 5u}}) {
      auto rgb = bayer_to_rgb8(mosaic(f.format, f.layout, w, h));
      ASSERT_TRUE(rgb.ok()) << f.layout << " " << rgb.error().debug();
      // Three bytes per pixel with no row padding.
      ASSERT_EQ(rgb->image_data.size(), size_t{w} * h * 3);
      for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
          const uint8_t* p = &rgb->image_data[(y * w + x) * 3];
          ASSERT_EQ(p[0], kColour.r) << f.layout << " at " << x << "," << y;
          ASSERT_EQ(p[1], kColour.g) << f.layout << " at " << x << "," << y;
          ASSERT_EQ(p[2], kColour.b) << f.layout << " at " << x << "," << y;
        }
    }
  }
}

TEST(BayerToRgb8, JpegOfEachFilterShowsTheSceneColour) {
  for (const auto& f : kFilters) {
    // This goes through demosaicing and then the JPEG encoder; quality 95 keeps the loss small
    // enough for a tolerance of 6 per channel.
    auto file = convert_image::frame_to_jpeg(mosaic(f.format, f.layout, 32, 32), 95);
    ASSERT_TRUE(file.ok());
    auto d = convert_image_test::decode(*file);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.components, 3);
    // Away from the black border the decoded colour is the scene's.
    const uint8_t* p = &d.pixels[(16 * 32 + 16) * 3];
    EXPECT_NEAR(p[0], kColour.r, 6) << f.layout;
    EXPECT_NEAR(p[1], kColour.g, 6) << f.layout;
    EXPECT_NEAR(p[2], kColour.b, 6) << f.layout;
  }
}

TEST(BayerToRgb8, KeepsTheFrameFields) {
  auto src = camera::testing::make_frame(8, 6, PixelFormat::BayerGRBG8, 0, 77);
  src.device_timestamp = camera::testing::test_timestamp(3);
  auto rgb = bayer_to_rgb8(src);
  ASSERT_TRUE(rgb.ok());
  EXPECT_EQ(rgb->pixel_format, PixelFormat::RGB8);
  EXPECT_EQ(rgb->block_id, src.block_id);
  EXPECT_EQ(rgb->host_frame_number, 77u);
  EXPECT_EQ(rgb->roi, src.roi);
  // The RGB stride is three bytes per pixel with no padding: 8 x 3 = 24.
  EXPECT_EQ(rgb->stride, 24u);
  EXPECT_EQ(rgb->device_timestamp, src.device_timestamp);
  EXPECT_EQ(rgb->host_timestamp, src.host_timestamp);
}

TEST(BayerToRgb8, RefusesWhatItCannotConvert) {
  // Stride 648 against width 640 is refused before any demosaicing.
  auto r = bayer_to_rgb8(camera::testing::make_frame(640, 480, PixelFormat::BayerRGGB8, 648));
  EXPECT_EQ(r.error().display(), "unimplemented coversion from bayer mosaic with stride != width");
  // The stride is looked at before the format.
  r = bayer_to_rgb8(camera::testing::make_frame(8, 8, PixelFormat::MONO8, 9));
  EXPECT_EQ(r.error().display(), "unimplemented coversion from bayer mosaic with stride != width");
  // With the stride equal to the width, a MONO8 frame is refused by its format instead.
  r = bayer_to_rgb8(camera::testing::make_frame(8, 8, PixelFormat::MONO8));
  EXPECT_EQ(r.error().display(), "unimplemented encoding MONO8");
}

TEST(DemosaicBayer8, FilterByte) {
  // Filter bytes above 2 all mean BGGR.
  auto bggr = mosaic(PixelFormat::BayerBGGR8, "BGGR", 8, 8);
  // Method 2 is the one method that RefusesEveryMethodButBilinear lets through.
  auto a = demosaic_bayer8(bggr.image_data, 8, 8, 3, 2);
  auto b = demosaic_bayer8(bggr.image_data, 8, 8, 200, 2);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  // A filter byte of 200 must give exactly the bytes of 3.
  EXPECT_EQ(*a, *b);
}

// Only the bilinear method is offered: the other methods read and write
// beyond what the size checks cover (high-quality linear on 16 x 3 writes
// past the output), so each is refused before the library sees the bytes,
// on a size every method would take as well as on the one that overflows.
TEST(DemosaicBayer8, RefusesEveryMethodButBilinear) {
  struct Size {
    uint32_t w, h;
  } sizes[] = {{16, 3}, {64, 64}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> in(size_t{s.w} * s.h, 77);
    // Every one of the 256 values of the method byte.
    for (int method = 0; method <= 255; ++method) {
      auto r = demosaic_bayer8(in, s.w, s.h, 0, static_cast<uint8_t>(method));
      if (method == convert_image::kBilinearMethod) {
        EXPECT_TRUE(r.ok()) << s.w << "x" << s.h;
        continue;
      }
      ASSERT_FALSE(r.ok()) << "method " << method << " on " << s.w << "x" << s.h;
      EXPECT_EQ(r.error().debug(), "Error { e: DC1394_INVALID_BAYER_METHOD, descr: \"DC1394_INVALID_BAYER_METHOD\" }");
    }
  }
}

TEST(DemosaicBayer8, RefusesShortAndTinyInput) {
  std::vector<uint8_t> bytes(15);
  struct Case {
    size_t len;
    uint32_t w, h;
  } cases[] = {{15, 4, 4}, {15, 2, 4}, {15, 5, 1}, {0, 0, 0}};
  for (const auto& c : cases) {
    auto r = demosaic_bayer8(std::span(bytes.data(), c.len), c.w, c.h, 0, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().debug(),
              "Error { e: DC1394_INVALID_ARGUMENT_VALUE, descr: \"DC1394_INVALID_ARGUMENT_VALUE\" }");
  }
  // 5x3 uses exactly the 15 bytes and is accepted, so a buffer of exactly width x height is
  // enough.
  EXPECT_TRUE(demosaic_bayer8(std::span(bytes.data(), 15), 5, 3, 0, 2).ok());
}

// Every size from the smallest up: no read or write outside the buffers
// (run under ASan to see it).
TEST(DemosaicBayer8, SmallSizesStayInBounds) {
  // Width from 3 and height from 2 are the smallest sizes accepted; the upper bounds cover both
  // parities of each with all four filters.
  for (uint32_t w = 3; w < 12; ++w)
    for (uint32_t h = 2; h < 9; ++h)
      for (const auto& f : kFilters) {
        std::vector<uint8_t> in(size_t{w} * h, 77);
        auto r = demosaic_bayer8(in, w, h, f.filter_byte, 2);
        ASSERT_TRUE(r.ok()) << w << "x" << h;
        EXPECT_EQ(r->size(), size_t{w} * h * 3);
      }
}

TEST(ConversionErrorTexts, Kinds) {
  using K = convert_image::ConversionErrorKind;
  using convert_image::DemosaicError;
  // Codes with a name come back as that name; codes outside the named range, as -40 and 3, come
  // back as their decimal text.
  EXPECT_EQ(DemosaicError::from_status(0).descr, "DC1394_SUCCESS");
  EXPECT_EQ(DemosaicError::from_status(-26).descr, "DC1394_INVALID_COLOR_FILTER");
  EXPECT_EQ(DemosaicError::from_status(-39).descr, "DC1394_BASLER_UNKNOWN_SFF_CHUNK");
  EXPECT_EQ(DemosaicError::from_status(-40).descr, "-40");
  EXPECT_EQ(DemosaicError::from_status(3).descr, "3");

  // Display of a BayerError is the status name alone; debug wraps it in the kind and the chain's
  // State.
  convert_image::ConversionError bayer(K::BayerError{DemosaicError::from_status(-26)});
  EXPECT_EQ(bayer.display(), "DC1394_INVALID_COLOR_FILTER");
  EXPECT_EQ(bayer.debug(),
            "Error(BayerError(Error { e: DC1394_INVALID_COLOR_FILTER, descr: \"DC1394_INVALID_COLOR_FILTER\" }), "
            "State { next_error: None, backtrace: None })");
  // Display of an IoError is its custom text.
  convert_image::ConversionError io(K::IoError{q2::IoError::custom("out of memory")});
  EXPECT_EQ(io.display(), "out of memory");
  EXPECT_EQ(io.kind().debug(), "IoError(Custom { kind: Other, error: \"out of memory\" })");
  EXPECT_EQ(convert_image::ConversionError(K::ConvertImageError{"x"}).kind().debug(), "ConvertImageError(\"x\")");
}

}  // namespace
