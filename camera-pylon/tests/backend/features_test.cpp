// Feature reads and writes on emulated cameras of both naming conventions.
#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "common/log.h"

namespace camera_pylon::testing {
namespace {

using camera::PixelFormat;

// With no device spec, gain and exposure are written unchanged under the names Gain and
// ExposureTime, so values_set holds exactly these two writes in call order.
TEST_F(BackendTest, NewerNamingConventionGainAndExposureInTheirUnits) {
  camera::Camera& cam = open();
  ok(cam.set_gain(3.5));
  ok(cam.set_exposure_time(2500));
  EXPECT_EQ(ok(cam.gain()), 3.5);
  EXPECT_EQ(ok(cam.exposure_time()), 2500);
  EXPECT_EQ(ok(cam.gain_range()), (std::pair<double, double>{0, 24}));
  EXPECT_EQ(ok(cam.exposure_time_range()), (std::pair<double, double>{20, 1e6}));
  EXPECT_EQ(device().values_set(), (std::vector<std::string>{"Gain 3.5", "ExposureTime 2500"}));
}

TEST_F(BackendTest, OlderNamingConventionConvertsRawGain) {
  // "sfnc=1" makes the emulated device use the older naming convention: an integer GainRaw in
  // place of Gain, and ExposureTimeAbs in place of ExposureTime.
  use_devices("sfnc=1");
  camera::Camera& cam = open();
  q2::log::Capture log("ci2_pylon=debug");
  // Setting the node directly goes around the binding, so this value does not appear in
  // values_set.
  node<camemu::IntegerNode>("GainRaw").set_value(100);
  const double db = ok(cam.gain());
  // Raw to dB multiplies by 0.0359. In double, 100 * 0.0359 is 3.5900000000000003, and the log
  // below shows that exact value.
  EXPECT_EQ(db, 100 * 0.0359);
  // Dividing the product by 0.0359 gives back exactly 100, so raw 100 is written a second time.
  ok(cam.set_gain(db));    // written back unchanged
  // dB to raw divides by 0.0359 and truncates toward zero. 3.59 / 0.0359 comes to
  // 99.99999999999999, so raw 99 is written, not 100.
  ok(cam.set_gain(3.59));  // 99.99999999999999 steps: truncated
  ::testing::internal::CaptureStderr();
  // -0.5 / 0.0359 is about -13.9, which truncates to -13. The conversion succeeds and is logged,
  // but the device refuses the value, so no GainRaw entry is recorded for it.
  auto below = cam.set_gain(-0.5);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_text(below), pylon_error("PylonException"));  // raw -13 is under the minimum
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "got gain raw 100, converted to db 3.5900000000000003",
                                "got gain db 3.5900000000000003, converted to raw 100",
                                "got gain db 3.59, converted to raw 99",
                                "got gain db -0.5, converted to raw -13",
                            }));
  // Only accepted writes are recorded: 100, 100 and 99. The refused -13 is missing.
  EXPECT_EQ(device().values_set(), (std::vector<std::string>{"GainRaw 100", "GainRaw 100", "GainRaw 99"}));
  // The range is the device's raw range scaled by the same factor. A raw maximum of 668 gives 668
  // * 0.0359 dB.
  auto [lo, hi] = ok(cam.gain_range());
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 668 * 0.0359);
  ok(cam.set_exposure_time(1234));
  EXPECT_EQ(ok(cam.exposure_time()), 1234);
  EXPECT_EQ(device().values_set().back(), "ExposureTimeAbs 1234");
  // NaN is refused with the binding's own message because there is no raw value to convert it to.
  EXPECT_EQ(error_text(cam.set_gain(std::nan(""))), "gain NaN dB has no raw gain value");
}

TEST_F(BackendTest, PixelFormatsOfAMonoAndAColourCamera) {
  // Two cameras: serial 1 with the default monochrome sensor, and serial 2 with a BayerGB colour
  // filter.
  use_devices("serial=1;serial=2,filter=BayerGB");
  camera::Camera& mono = open("Emulated-1");
  EXPECT_EQ(ok(mono.pixel_format()), PixelFormat::MONO8);
  EXPECT_EQ(ok(mono.possible_pixel_formats()), std::vector<PixelFormat>{PixelFormat::MONO8});
  // The binding refuses each of these formats itself, so no PixelFormat write reaches the device.
  for (PixelFormat f : {PixelFormat::MONO16(camera::Endianness::Little), PixelFormat::MONO16(camera::Endianness::Big),
                        PixelFormat::RGB8})
    EXPECT_EQ(error_text(mono.set_pixel_format(f)), "unknown or unimplemented encoding");
  EXPECT_TRUE(device("1").values_set().empty()) << "the camera was touched";
  // The device holds Mono12, which has no camera::PixelFormat. The read fails instead of mapping
  // it to another format.
  node<camemu::EnumerationNode>("PixelFormat", "1").set_value("Mono12");
  EXPECT_EQ(error_text(mono.pixel_format()), "unknown or unimplemented pixel format");

  // The second camera is opened through the same module while the first is still held.
  auto colour = ok(module->camera("Emulated-2"));
  EXPECT_EQ(ok(colour->pixel_format()), PixelFormat::BayerGBRG8);
  EXPECT_EQ(ok(colour->possible_pixel_formats()), std::vector<PixelFormat>{PixelFormat::BayerGBRG8});
  // Mono8 is accepted on the colour camera even though possible_pixel_formats listed only
  // BayerGBRG8.
  ok(colour->set_pixel_format(PixelFormat::MONO8));
  EXPECT_EQ(ok(colour->pixel_format()), PixelFormat::MONO8);
  EXPECT_EQ(device("2").values_set(), std::vector<std::string>{"PixelFormat Mono8"});
}

// set_roi writes OffsetX, OffsetY, Width and Height in that order and stops at the first refused
// write. Values written before that point remain on the device.
TEST_F(BackendTest, RegionOfInterestIsWrittenOffsetsFirst) {
  camera::Camera& cam = open();
  EXPECT_EQ(ok(cam.sensor_size()), (std::pair<uint32_t, uint32_t>{640, 480}));
  EXPECT_EQ(ok(cam.roi()), (camera::FrameROI{0, 0, 640, 480}));
  ::testing::internal::CaptureStderr();
  // The full-width region leaves no room for an offset: nothing is written.
  EXPECT_EQ(error_text(cam.set_roi({16, 0, 320, 240})), pylon_error("PylonException"));
  EXPECT_TRUE(device().values_set().empty());
  // Shrinking the region at offset zero first makes room for the offsets in the next call.
  ok(cam.set_roi({0, 0, 320, 240}));
  ok(cam.set_roi({16, 32, 320, 240}));
  EXPECT_EQ(ok(cam.roi()), (camera::FrameROI{16, 32, 320, 240}));
  // A refused width leaves the new offsets in place.
  EXPECT_EQ(error_text(cam.set_roi({32, 48, 4000, 240})), pylon_error("PylonException"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok(cam.roi()), (camera::FrameROI{32, 48, 320, 240}));
  EXPECT_EQ(device().values_set(),
            (std::vector<std::string>{"OffsetX 0", "OffsetY 0", "Width 320", "Height 240", "OffsetX 16", "OffsetY 32",
                                      "Width 320", "Height 240", "OffsetX 32", "OffsetY 48"}));
}

TEST_F(BackendTest, EnumerationAndBooleanFeaturesRoundTrip) {
  q2::log::Capture log("pylon=debug");
  camera::Camera& cam = open();
  ok(cam.set_exposure_auto(camera::AutoMode::Continuous));
  ok(cam.set_gain_auto(camera::AutoMode::Once));
  ok(cam.set_trigger_selector(camera::TriggerSelector::AcquisitionStart));
  ok(cam.set_trigger_mode(camera::TriggerMode::On));
  ok(cam.set_acquisition_mode(camera::AcquisitionMode::MultiFrame));
  ok(cam.set_chunk_mode_active(true));
  ok(cam.set_chunk_selector(camera::ChunkSelector::Timestamp));
  ok(cam.set_chunk_enable(true));
  EXPECT_EQ(ok(cam.exposure_auto()), camera::AutoMode::Continuous);
  EXPECT_EQ(ok(cam.gain_auto()), camera::AutoMode::Once);
  EXPECT_EQ(ok(cam.trigger_selector()), camera::TriggerSelector::AcquisitionStart);
  EXPECT_EQ(ok(cam.trigger_mode()), camera::TriggerMode::On);
  EXPECT_EQ(ok(cam.acquisition_mode()), camera::AcquisitionMode::MultiFrame);
  EXPECT_TRUE(ok(cam.chunk_mode_active()));
  EXPECT_EQ(ok(cam.chunk_selector()), camera::ChunkSelector::Timestamp);
  EXPECT_TRUE(ok(cam.chunk_enable()));
  // Each enumeration is written as its value's name and each boolean as true or false. They appear
  // in the order of the setter calls.
  EXPECT_EQ(device().values_set(),
            (std::vector<std::string>{"ExposureAuto Continuous", "GainAuto Once", "TriggerSelector AcquisitionStart",
                                      "TriggerMode On", "AcquisitionMode MultiFrame", "ChunkModeActive true",
                                      "ChunkSelector Timestamp", "ChunkEnable true"}));
  // The debug log names the node kind of every write, so an enumeration and a boolean write can be
  // told apart.
  EXPECT_TRUE(log.contains("setting enumeration value TriggerMode to On"));
  EXPECT_TRUE(log.contains("setting boolean value ChunkEnable to true"));
  // A selector value the camera has but the interface does not know.
  node<camemu::EnumerationNode>("ChunkSelector").set_value("PayloadCRC16");
  // Reading fails with the raw text when the device holds a value that has no counterpart in
  // camera::ChunkSelector.
  EXPECT_EQ(error_text(cam.chunk_selector()), "unknown or unimplemented ChunkSelector PayloadCRC16");
  // A value the camera does not have.
  ::testing::internal::CaptureStderr();
  // Scan3dAxisMax exists in the interface but the emulated ChunkSelector does not offer it, so the
  // device's write fails.
  EXPECT_EQ(error_text(cam.set_chunk_selector(camera::ChunkSelector::Scan3dAxisMax)), pylon_error("PylonException"));
  ::testing::internal::GetCapturedStderr();
}

TEST_F(BackendTest, MissingAndRefusedFeaturesAreBindingErrors) {
  // "missing" removes the ExposureAuto node, and "refuse" makes writes to TriggerMode fail.
  use_devices("missing=ExposureAuto,refuse=TriggerMode");
  camera::Camera& cam = open();
  // Reading and writing an absent node both give NameNotFound, not a generic exception.
  EXPECT_EQ(error_text(cam.exposure_auto()), pylon_error("NameNotFound"));
  EXPECT_EQ(error_text(cam.set_exposure_auto(camera::AutoMode::Off)), pylon_error("NameNotFound"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(error_text(cam.set_trigger_mode(camera::TriggerMode::On)), pylon_error("PylonException"));
  // A refused write also prints the SDK exception to stderr, which the test captures and checks.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("GenericException during call to Pylon: "),
            std::string::npos);
  // The refused write leaves TriggerMode at its default, Off.
  EXPECT_EQ(ok(cam.trigger_mode()), camera::TriggerMode::Off);
}

}  // namespace
}  // namespace camera_pylon::testing
