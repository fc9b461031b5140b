/*
 * Tests the emulated camera's session and device list. The first test runs without the EmuTest
 * fixture: the factory throws until initialize(), and initialize/terminate nest, so two initialize
 * calls need two terminate calls, and an extra terminate does nothing. The other tests use the
 * fixture. Its use_devices sets the camera description, with one camera per ';'-separated entry
 * and ','-separated key=value settings. These tests check properties, parse errors, device
 * identity and unplugging.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera-emulator/exception.h"
#include "emu_fixture.h"

namespace camemu::testing {
namespace {

// Returns the property text. If the property is missing, it returns an empty string after
// recording a non-fatal failure that names the property.
std::string prop(const DeviceInfo& info, const char* name) {
  std::string v;
  EXPECT_TRUE(info.get_property_value(name, v)) << name;
  return v;
}

TEST(Session, VersionWithoutSessionAndFactoryNeedsOne) {
  EXPECT_STREQ(version_string(), "5.0.9-emulated");
  EXPECT_FALSE(is_initialized());
  DeviceInfoList list;
  EXPECT_THROW(TlFactory::instance().enumerate_devices(list), LogicalErrorException);
  initialize();
  initialize();
  terminate();
  EXPECT_TRUE(is_initialized());
  terminate();
  EXPECT_FALSE(is_initialized());
  terminate();  // without a session: nothing
}

TEST_F(EmuTest, DefaultListHasOneCameraWithItsProperties) {
  DeviceInfoList list;
  ASSERT_EQ(TlFactory::instance().enumerate_devices(list), 1u);
  EXPECT_EQ(prop(list[0], "SerialNumber"), "10000001");
  EXPECT_EQ(prop(list[0], "VendorName"), "Emulated");
  EXPECT_EQ(prop(list[0], "ModelName"), "Emulated 640x480 Mono");
  std::string v;
  EXPECT_FALSE(list[0].get_property_value("Colour", v));
  // add_to_list appends.
  EXPECT_EQ(TlFactory::instance().enumerate_devices(list, true), 1u);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(EmuTest, EmptyVariableMeansNoCameraAndBadTextIsAnError) {
  // An empty description yields no camera at all, not the default one.
  use_devices("");
  DeviceInfoList list;
  EXPECT_EQ(TlFactory::instance().enumerate_devices(list), 0u);
  use_devices("bogus=1");
  EXPECT_THROW(TlFactory::instance().enumerate_devices(list), InvalidArgumentException);
}

TEST_F(EmuTest, DevicesAreCreatedOncePerSessionAndEqualSerialsStayApart) {
  use_devices("serial=7,model=A;serial=7,model=B");
  DeviceInfoList list;
  ASSERT_EQ(TlFactory::instance().enumerate_devices(list), 2u);
  Device* a = TlFactory::instance().create_device(list[0]);
  Device* b = TlFactory::instance().create_device(list[1]);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->config().model, "A");
  EXPECT_EQ(b->config().model, "B");
  // A second create_device call for the same entry returns the same Device, and devices() holds
  // one entry per created camera even though both share serial 7.
  EXPECT_EQ(TlFactory::instance().create_device(list[0]), a);
  a->open(kControlAndStream);
  EXPECT_THROW(a->open(kControlAndStream), LogicalErrorException);
  EXPECT_EQ(TlFactory::instance().devices().size(), 2u);
}

TEST_F(EmuTest, FaultNamesMustBeFeatures) {
  // The unknown feature is rejected only when the device is created, not at enumeration.
  use_devices("missing=Colour");
  DeviceInfoList list;
  TlFactory::instance().enumerate_devices(list);
  try {
    TlFactory::instance().create_device(list[0]);
    ADD_FAILURE();
  } catch (const InvalidArgumentException& e) {
    EXPECT_STREQ(e.description(),
                 "CAMERA_EMULATOR_DEVICES: camera Emulated-10000001: no feature named 'Colour' to leave out");
  }
}

TEST_F(EmuTest, UnpluggedCameraLeavesTheList) {
  Device& d = open_first();
  d.unplug();
  DeviceInfoList list;
  EXPECT_EQ(TlFactory::instance().enumerate_devices(list), 0u);
  // After unplug, feature access on the still-held Device throws RuntimeException.
  EXPECT_THROW(node<IntegerNode>(d.node_map(), "Width").get_value(), RuntimeException);
}

}  // namespace
}  // namespace camemu::testing
