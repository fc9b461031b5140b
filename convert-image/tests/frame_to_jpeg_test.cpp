/*
 * Tests frame_to_jpeg and FrameEncoder end to end. Each file is decoded with the test decoder and
 * the chosen coding is checked: baseline SOF0, JFIF, no chroma subsampling, and quantisation
 * tables equal to the standard's example tables scaled by the quality rule. Other tests check the
 * file against the external djpeg, show that TurboJPEG environment variables change nothing, check
 * the texts for refused formats and unusable frames, and compare a kept FrameEncoder byte for byte
 * with fresh encodes over a mixed sequence. jpeg_of turns a failure into a test failure plus an
 * empty vector, so the decode that follows fails visibly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "camera/testing/scene_frames.h"
#include "camera/testing/test_frames.h"
#include "convert-image/convert_image.h"
#include "jpeg_decode.h"

namespace {

using camera::CameraFrame;
using camera::PixelFormat;
using camera::testing::make_frame;
using convert_image::frame_to_jpeg;
using convert_image_test::decode;

// The example quantisation tables of the JPEG standard (K.1, K.2), natural order.
const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                              99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Scales a table by a percentage as the encoder does, rounding to nearest and clamping to 1..255:
// luminance entry 16 at scale 40 gives (640 + 50) / 100 = 6.
std::vector<int> scaled(const int* base, int scale) {
  std::vector<int> t(64);
  for (int i = 0; i < 64; ++i) t[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
  return t;
}

std::vector<uint8_t> jpeg_of(const CameraFrame& f, uint8_t quality) {
  auto r = frame_to_jpeg(f, quality);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().debug());
  return r.ok() ? std::move(r).value() : std::vector<uint8_t>{};
}

// Any FF byte followed by m counts, wherever it is in the file.
bool has_marker(const std::vector<uint8_t>& b, uint8_t m) {
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == m) return true;
  return false;
}

TEST(FrameToJpeg, GreyFrameIsBaselineOneComponent) {
  // make_frame with no format gives a grey frame, so the file has one component and only table 0.
  auto file = jpeg_of(make_frame(640, 480), 80);
  auto d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 640u);
  EXPECT_EQ(d.height, 480u);
  EXPECT_EQ(d.components, 1);
  EXPECT_TRUE(d.jfif);
  EXPECT_FALSE(d.progressive);
  EXPECT_FALSE(d.arithmetic);
  EXPECT_TRUE(has_marker(file, 0xC0));  // SOF0: baseline
  // Quality 80 maps to scale 200 - 2 x 80 = 40.
  EXPECT_EQ(d.quant.at(0), scaled(kLuminance, 40));
}

TEST(FrameToJpeg, BayerFrameIsColourWithoutSubsampling) {
  auto file = jpeg_of(make_frame(64, 48, PixelFormat::BayerGRBG8), 80);
  auto d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.height, 48u);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.color_space, JCS_YCbCr);
  EXPECT_EQ(d.h_samp, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(d.v_samp, (std::vector<int>{1, 1, 1}));
  // The luminance component uses table 0 and both chroma components share table 1.
  EXPECT_EQ(d.quant_tbl, (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(has_marker(file, 0xC0));
  EXPECT_TRUE(d.jfif);
}

TEST(FrameToJpeg, QuantisationTablesFollowTheQuality) {
  struct Case {
    uint8_t quality;
    int scale;
  } cases[] = {{0, 5000}, {1, 5000}, {10, 500}, {49, 102}, {50, 100}, {80, 40}, {99, 2}, {100, 0}, {255, 0}};
  for (const auto& c : cases) {
    auto d = decode(jpeg_of(make_frame(16, 16, PixelFormat::BayerRGGB8), c.quality));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.quant.size(), 2u);
    EXPECT_EQ(d.quant[0], scaled(kLuminance, c.scale)) << int(c.quality);
    EXPECT_EQ(d.quant[1], scaled(kChrominance, c.scale)) << int(c.quality);
  }
  // At scale 5000 every entry saturates at 255; at scale 0 every entry rounds to 0 and is clamped
  // up to 1.
  EXPECT_EQ(scaled(kLuminance, 5000), std::vector<int>(64, 255));
  EXPECT_EQ(scaled(kChrominance, 0), std::vector<int>(64, 1));
}

TEST(FrameToJpeg, PaddedGreyRowsEncodeLikeUnpaddedOnes) {
  // Stride 40 against width 30: the padding bytes must not reach the file, so both files are
  // identical.
  EXPECT_EQ(jpeg_of(make_frame(30, 20, PixelFormat::MONO8, 40), 90), jpeg_of(make_frame(30, 20), 90));
}

TEST(FrameToJpeg, OddSizesDecodeToTheirSize) {
  // Grey frames down to 1x1; the Bayer variant is tried only from 3x2 up, the smallest size that
  // demosaicing accepts.
  for (auto [w, h] : {std::pair{17u, 9u}, {3u, 2u}, {1u, 1u}, {1001u, 3u}}) {
    auto d = decode(jpeg_of(make_frame(w, h), 75));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    if (w >= 3 && h >= 2) {
      auto c = decode(jpeg_of(make_frame(w, h, PixelFormat::BayerBGGR8), 75));
      ASSERT_TRUE(c.ok) << c.error;
      EXPECT_EQ(c.width, w);
      EXPECT_EQ(c.height, h);
    }
  }
}

// Debian's djpeg reads the file and writes a PGM of the right size.
TEST(FrameToJpeg, DjpegDecodesIt) {
  if (access("/usr/bin/djpeg", X_OK) != 0) GTEST_SKIP() << "djpeg not installed";
  // mkstemp replaces the X's in place and returns an open descriptor.
  char path[] = "/tmp/convert-image-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  auto file = jpeg_of(make_frame(640, 480), 80);
  ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  close(fd);
  std::string cmd = std::string("/usr/bin/djpeg -pnm ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char header[32] = {};
  // "P5\n640 480\n255\n" is exactly 15 characters: 3 + 8 + 4.
  size_t n = fread(header, 1, 15, p);
  std::vector<char> rest(1 << 16);
  size_t total = n;
  while (size_t k = fread(rest.data(), 1, rest.size(), p)) total += k;
  EXPECT_EQ(pclose(p), 0);
  unlink(path);
  EXPECT_EQ(std::string(header, 15), "P5\n640 480\n255\n");
  // The header plus one byte per grey pixel: 15 + 307200.
  EXPECT_EQ(total, 15u + 640 * 480);
}

// TurboJPEG's environment variables must not change what is written.
TEST(FrameToJpeg, TurboJpegEnvironmentHasNoEffect) {
  auto frame = make_frame(64, 64, PixelFormat::BayerRGGB8);
  auto plain = jpeg_of(frame, 80);
  // Set only around the second encode and removed afterwards, so later tests run with a clean
  // environment.
  for (const char* var : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_PROGRESSIVE", "TJ_RESTART"}) setenv(var, "1", 1);
  auto with_env = jpeg_of(frame, 80);
  for (const char* var : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_PROGRESSIVE", "TJ_RESTART"}) unsetenv(var);
  EXPECT_EQ(plain, with_env);
}

TEST(FrameToJpeg, RefusedFormats) {
  struct Case {
    PixelFormat f;
    const char* text;
  } cases[] = {
      {PixelFormat::RGB8, "unimplemented encoding RGB8"},
      {PixelFormat::MONO16(camera::Endianness::Big), "unimplemented encoding MONO16(Big)"},
      {PixelFormat::BayerRGGB16(camera::Endianness::Little), "unimplemented encoding BayerRGGB16(Little)"},
      {PixelFormat::YUV422, "unimplemented encoding YUV422"},
  };
  for (const auto& c : cases) {
    auto r = frame_to_jpeg(make_frame(8, 8, c.f), 80);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_EQ(r.error().debug(),
              std::string("Error(Msg(\"") + c.text + "\"), State { next_error: None, backtrace: None })");
  }
  // A Bayer frame whose stride (648) differs from its width (640) is refused.
  auto r = frame_to_jpeg(make_frame(640, 480, PixelFormat::BayerRGGB8, 648), 80);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "unimplemented coversion from bayer mosaic with stride != width");
}

// Short, empty, tiny and oversized frames are refused before any pixel is read.
TEST(FrameToJpeg, UnusableFramesAreRefused) {
  // Drops the last `by` bytes of an otherwise valid frame.
  auto shorten = [](CameraFrame f, size_t by) {
    f.image_data.resize(f.image_data.size() - by);
    f.image_data.shrink_to_fit();  // so a read past the end is caught by ASan
    return f;
  };
  auto with_stride = [](CameraFrame f, uint32_t stride) {
    f.stride = stride;
    return f;
  };
  struct Case {
    const char* what;
    CameraFrame frame;
    const char* text;
  } cases[] = {
      {"empty grey", make_frame(0, 0), "unsupported image size 0x0"},
      {"zero height", make_frame(8, 0), "unsupported image size 8x0"},
      {"zero width bayer", make_frame(0, 4, PixelFormat::BayerGBRG8), "unsupported image size 0x4"},
      {"too wide", make_frame(65536, 1), "unsupported image size 65536x1"},
      {"short grey", shorten(make_frame(640, 480), 1), "image data too short: 307199 bytes for 480 rows of 640 bytes"},
      {"short padded grey", shorten(make_frame(10, 4, PixelFormat::MONO8, 12), 2),
       "image data too short: 46 bytes for 4 rows of 12 bytes"},
      {"stride below width", with_stride(make_frame(10, 4), 9), "stride 9 is less than the width 10"},
      {"short bayer", shorten(make_frame(64, 48, PixelFormat::BayerRGGB8), 64),
       "image data too short: 3008 bytes for 48 rows of 64 bytes"},
      {"narrow bayer", make_frame(2, 2, PixelFormat::BayerBGGR8), "image 2x2 is too small to demosaic"},
      {"flat bayer", make_frame(3, 1, PixelFormat::BayerGRBG8), "image 3x1 is too small to demosaic"},
  };
  for (const auto& c : cases) {
    auto r = frame_to_jpeg(c.frame, 80);
    ASSERT_FALSE(r.ok()) << c.what;
    // Every one of these refusals is of kind Msg.
    EXPECT_EQ(r.error().kind().tag(), convert_image::ConversionErrorKind::Tag::Msg) << c.what;
    EXPECT_EQ(r.error().display(), c.text) << c.what;
  }
}

// One FrameEncoder runs through a sequence that grows and shrinks in size, switches between grey
// and colour, has a refused frame in the middle, padded rows and quality 100 and 30. Each kept
// output must match a fresh frame_to_jpeg byte for byte, so nothing from an earlier picture may
// carry into the next.
TEST(FrameEncoder, EachPictureIsThatOfAFreshEncoder) {
  struct Step {
    CameraFrame frame;
    uint8_t quality;
  };
  std::vector<Step> steps;
  for (auto& f : camera::testing::scene_frames(640, 480, 5, 3, 0)) steps.push_back({std::move(f), 80});
  steps.push_back({make_frame(640, 480, PixelFormat::MONO8, 0, 4), 99});
  steps.push_back({make_frame(320, 240, PixelFormat::MONO8, 0, 5), 80});     // smaller
  steps.push_back({make_frame(64, 32, PixelFormat::BayerRGGB8, 0, 6), 80});  // colour
  // Both paths must fail with the same text, and the encoder must still give fresh output for the
  // frames after it.
  steps.push_back({make_frame(640, 480, PixelFormat::RGB8), 80});            // refused in between
  steps.push_back({make_frame(1280, 1024, PixelFormat::MONO8, 0, 7), 30});   // larger
  steps.push_back({make_frame(101, 37, PixelFormat::MONO8, 104, 8), 80});    // padded rows
  steps.push_back({make_frame(64, 32, PixelFormat::BayerGBRG8, 0, 9), 100});
  for (auto& f : camera::testing::scene_frames(640, 480, 3, 2, 10)) steps.push_back({std::move(f), 80});

  convert_image::FrameEncoder encoder;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& s = steps[i];
    auto fresh = frame_to_jpeg(s.frame, s.quality);  // a compressor of its own
    auto kept = encoder.encode(s.frame, s.quality);
    ASSERT_EQ(kept.ok(), fresh.ok());
    if (!fresh.ok()) {
      EXPECT_EQ(kept.error().display(), fresh.error().display());
      continue;
    }
    // Compares contents, since the kept result is a range over the encoder's buffer.
    EXPECT_TRUE(std::equal(kept->begin(), kept->end(), fresh->begin(), fresh->end()));
    EXPECT_TRUE(decode(std::vector<uint8_t>(kept->begin(), kept->end())).ok);
  }
}

}  // namespace
