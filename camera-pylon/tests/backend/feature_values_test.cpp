// The symbolic values, refusal texts and gain conversion, without a camera.
#include "backend/feature_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/grab.h"
#include "common/float_format.h"

namespace camera_pylon::detail {
namespace {

using camera::PixelFormat;

// Gives "(no error)" for a success, so an unexpected acceptance shows up as a mismatching text.
template <class T>
std::string refusal(const camera::CamResult<T>& r) {
  return r.ok() ? std::string("(no error)") : r.error().display();
}

TEST(FeatureValuesTest, PixelFormatsBothWays) {
  const std::pair<const char*, PixelFormat> table[] = {
      {"Mono8", PixelFormat::MONO8},         {"BayerRG8", PixelFormat::BayerRGGB8},
      {"BayerBG8", PixelFormat::BayerBGGR8}, {"BayerGB8", PixelFormat::BayerGBRG8},
      {"BayerGR8", PixelFormat::BayerGRBG8},
  };
  for (const auto& [symbol, format] : table) {
    // Each pair is checked both ways: symbol to format, and format back to the same symbol.
    EXPECT_EQ(*pixel_format_from_symbol(symbol), format) << symbol;
    EXPECT_EQ(pixel_format_symbol(format), std::optional<std::string_view>(symbol));
  }
  // Lookup is exact: other bit depths, a lower-case spelling and the empty string are all refused
  // with one text.
  for (const char* other : {"Mono12", "mono8", "BayerRG12", ""})
    EXPECT_EQ(refusal(pixel_format_from_symbol(other)), "unknown or unimplemented pixel format") << other;
  // Formats with no symbol give an empty optional rather than an error.
  for (PixelFormat f : {PixelFormat::MONO16(camera::Endianness::Little), PixelFormat::MONO16(camera::Endianness::Big),
                        PixelFormat::RGB8, PixelFormat::YUV422})
    EXPECT_FALSE(pixel_format_symbol(f).has_value()) << f.debug();
}

TEST(FeatureValuesTest, ColorFilterGivesOneFormat) {
  const std::pair<const char*, PixelFormat> table[] = {
      {"None", PixelFormat::MONO8},         {"BayerRG", PixelFormat::BayerRGGB8}, {"BayerBG", PixelFormat::BayerBGGR8},
      {"BayerGB", PixelFormat::BayerGBRG8}, {"BayerGR", PixelFormat::BayerGRBG8},
  };
  // Each colour filter maps to a one-element list of formats, and None maps to MONO8.
  for (const auto& [symbol, format] : table)
    EXPECT_EQ(*pixel_formats_from_color_filter(symbol), std::vector<PixelFormat>{format}) << symbol;
  // Filter names are matched case-sensitively, so "none" is refused.
  EXPECT_EQ(refusal(pixel_formats_from_color_filter("none")), "unknown or unimplemented pixel color filter");
}

TEST(FeatureValuesTest, EnumerationsAndTheirRefusals) {
  EXPECT_EQ(*auto_mode_from_symbol("GainAuto", "Once"), camera::AutoMode::Once);
  EXPECT_EQ(*trigger_mode_from_symbol("On"), camera::TriggerMode::On);
  EXPECT_EQ(*trigger_selector_from_symbol("FrameBurstStart"), camera::TriggerSelector::FrameBurstStart);
  EXPECT_EQ(*acquisition_mode_from_symbol("MultiFrame"), camera::AcquisitionMode::MultiFrame);
  EXPECT_EQ(*chunk_selector_from_symbol("Scan3dCoordinateReferenceValue"),
            camera::ChunkSelector::Scan3dCoordinateReferenceValue);

  // Refusal texts quote the feature name and the rejected string unchanged; for auto modes the
  // feature name is the one passed in.
  EXPECT_EQ(refusal(auto_mode_from_symbol("ExposureAuto", "continuous")),
            "unexpected ExposureAuto enum string: continuous");
  EXPECT_EQ(refusal(auto_mode_from_symbol("GainAuto", "Always")), "unexpected GainAuto enum string: Always");
  EXPECT_EQ(refusal(trigger_mode_from_symbol("Maybe")), "unexpected TriggerMode enum string: Maybe");
  EXPECT_EQ(refusal(trigger_selector_from_symbol("LineStart")), "unexpected TriggerSelector enum string: LineStart");
  EXPECT_EQ(refusal(acquisition_mode_from_symbol("Burst")), "unexpected AcquisitionMode enum string: Burst");
  // ChunkSelector refusals use the unknown-or-unimplemented wording instead.
  EXPECT_EQ(refusal(chunk_selector_from_symbol("PayloadCRC16")), "unknown or unimplemented ChunkSelector PayloadCRC16");
}

TEST(FeatureValuesTest, RawGainConversion) {
  // Raw 100 converts to 3.5900000000000003 dB, and converting that back gives exactly 100.
  EXPECT_EQ(q2::shortest_f64(gain_db_from_raw(100)), "3.5900000000000003");
  EXPECT_EQ(gain_raw_from_db(gain_db_from_raw(100)), 100);
  EXPECT_EQ(gain_raw_from_db(3.59), 99);  // 99.99999999999999 truncated, not rounded
  // Negative values also truncate toward zero: -0.5 dB gives -13, not -14.
  EXPECT_EQ(gain_raw_from_db(-0.5), -13);
  EXPECT_EQ(gain_raw_from_db(0.0), 0);
  // NaN, infinity, 1e300 and -1e300 all give no value.
  EXPECT_FALSE(gain_raw_from_db(std::nan("")).has_value());
  EXPECT_FALSE(gain_raw_from_db(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(gain_raw_from_db(1e300).has_value());
  EXPECT_FALSE(gain_raw_from_db(-1e300).has_value());
}

TEST(GrabGeometryTest, ImagesWithoutPixelsOrWithShortPayloadsAreRefused) {
  EXPECT_FALSE(refuse_image(640, 480, 640 * 480).has_value());
  // Any payload of at least width times height is accepted, so twice that size is fine too.
  EXPECT_FALSE(refuse_image(640, 480, 2 * 640 * 480).has_value());
  // One byte short of 307200 is refused, and the text gives the dimensions and the byte count.
  EXPECT_EQ(refuse_image(640, 480, 640 * 480 - 1), "grab result of 640x480 pixels with 307199 bytes refused");
  EXPECT_EQ(refuse_image(0, 480, 1000), "grab result of 0x480 pixels with 1000 bytes refused");
  EXPECT_TRUE(refuse_image(-1, -1, 1).has_value());  // the product would be positive
  // A zero dimension is refused even when the payload equals the zero product.
  EXPECT_TRUE(refuse_image(640, 0, 0).has_value());
}

TEST(GrabGeometryTest, DeviceTimestampZeroMeansNone) {
  EXPECT_FALSE(device_time(0).has_value());
  const uint64_t ns = 1700000000123456789ull;
  auto t = device_time(ns);
  ASSERT_TRUE(t.has_value());
  // A nonzero timestamp is kept exactly, as the count since the epoch.
  EXPECT_EQ(uint64_t(t->time_since_epoch().count()), ns);
}

}  // namespace
}  // namespace camera_pylon::detail
