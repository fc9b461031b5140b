/*
 * Tests parse_device_list: the default camera, key parsing across several cameras, and the exact
 * error text for each kind of malformed entry.
 */
#include <gtest/gtest.h>

#include "camera-emulator/config.h"
#include "camera-emulator/exception.h"

namespace camemu {
namespace {

TEST(DeviceList, DefaultCameraAndEmptyList) {
  auto one = parse_device_list("default");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].serial, "10000001");
  EXPECT_EQ(one[0].vendor, "Emulated");
  EXPECT_EQ(one[0].model, "Emulated 640x480 Mono");
  EXPECT_EQ(one[0].width, 640u);
  EXPECT_EQ(one[0].height, 480u);
  EXPECT_EQ(one[0].fps, 100);
  EXPECT_EQ(one[0].sfnc, 2);
  EXPECT_EQ(one[0].filter, ColorFilter::None);
  EXPECT_EQ(one[0].scene, SceneKind::Spots);
  // Empty or blank text means no cameras, while 'default' means one.
  EXPECT_TRUE(parse_device_list("").empty());
  EXPECT_TRUE(parse_device_list("  ").empty());
}

TEST(DeviceList, KeysOfSeveralCameras) {
  // Cameras are separated by ';', keys by ',', list values by '+'. The space before width shows
  // that blanks around a key are accepted.
  auto list = parse_device_list(
      "serial=42, width=1280,height=1024,fps=0,sfnc=1,filter=BayerGR,scene=ramp,seed=9,spots=2,noise=0,"
      "timestamps=off,streams=0,missing=Gain+ExposureAuto,refuse=Width,fail_every=3,cancel_every=4,"
      "stall_after=10,unplug_after=20; default");
  ASSERT_EQ(list.size(), 2u);
  const DeviceConfig& c = list[0];
  EXPECT_EQ(c.serial, "42");
  // The model name is built from the size and reads Color once a Bayer filter is set.
  EXPECT_EQ(c.model, "Emulated 1280x1024 Color");
  EXPECT_EQ(c.width, 1280u);
  EXPECT_EQ(c.fps, 0);
  EXPECT_EQ(c.sfnc, 1);
  EXPECT_EQ(c.filter, ColorFilter::BayerGR);
  EXPECT_EQ(c.scene, SceneKind::Ramp);
  EXPECT_EQ(c.seed, 9u);
  EXPECT_EQ(c.spots, 2u);
  EXPECT_EQ(c.noise, 0u);
  EXPECT_FALSE(c.timestamps);
  EXPECT_EQ(c.streams, 0u);
  EXPECT_EQ(c.missing, (std::vector<std::string>{"Gain", "ExposureAuto"}));
  EXPECT_EQ(c.refuse, (std::vector<std::string>{"Width"}));
  EXPECT_EQ(c.fail_every, 3u);
  EXPECT_EQ(c.cancel_every, 4u);
  EXPECT_EQ(c.stall_after, 10u);
  EXPECT_EQ(c.unplug_after, 20u);
  // The default serial follows the camera's position, so the second entry gets 10000002.
  EXPECT_EQ(list[1].serial, "10000002");
}

TEST(DeviceList, MalformedTextsAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Camera numbers in the messages count from 1.
  const Case cases[] = {
      {"colour=red", "CAMERA_EMULATOR_DEVICES: camera 1: unknown key 'colour'"},
      {"default;width=8", "CAMERA_EMULATOR_DEVICES: camera 2: width must be a whole number from 16 to 16384, not '8'"},
      {"fps=fast", "CAMERA_EMULATOR_DEVICES: camera 1: fps must be a number from 0 to 100000, not 'fast'"},
      {"default;;default",
       "CAMERA_EMULATOR_DEVICES: camera 2: empty camera entry (write 'default' for a camera with default settings)"},
      {"serial=1,serial=2", "CAMERA_EMULATOR_DEVICES: camera 1: key serial given twice"},
      {"filter=BayerRG,width=641", "CAMERA_EMULATOR_DEVICES: camera 1: a colour camera needs an even width and height"},
      {"width", "CAMERA_EMULATOR_DEVICES: camera 1: expected key=value, got 'width'"},
      {"sfnc=3", "CAMERA_EMULATOR_DEVICES: camera 1: sfnc must be a whole number from 1 to 2, not '3'"},
      {"scene=noise", "CAMERA_EMULATOR_DEVICES: camera 1: scene must be spots or ramp, not 'noise'"},
  };
  // Each text must throw InvalidArgumentException with exactly this message. A missing exception
  // is reported through ADD_FAILURE; any other exception type escapes and fails the test.
  for (const Case& c : cases) {
    try {
      parse_device_list(c.text);
      ADD_FAILURE() << c.text;
    } catch (const InvalidArgumentException& e) {
      EXPECT_STREQ(e.description(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace camemu
