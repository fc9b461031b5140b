/*
 * Checks the node maps built for an emulated camera. It covers the defaults of an SFNC 2 camera
 * and the older names of an SFNC 1 camera. It also covers range, increment, entry and access
 * checks on writes, access-mode bits, locking during acquisition, binning, selectors and injected
 * faults. Each test runs in the EmuTest fixture, which starts a session and sets the camera list
 * where a test needs other cameras.
 */
#include <gtest/gtest.h>

#include "camera-emulator/exception.h"
#include "emu_fixture.h"

namespace camemu::testing {
namespace {

// Runs f and expects it to throw E, or a type derived from it, with exactly this description; any
// other exception type escapes and fails the test.
template <class E, class F>
void expect_throw_text(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const E& e) {
    EXPECT_STREQ(e.description(), text);
  }
}

TEST_F(EmuTest, DefaultFeaturesOfAnSfnc2Camera) {
  Device& d = open_first();
  NodeMap& m = d.node_map();
  EXPECT_EQ(node<StringNode>(m, "DeviceModelName").get_value(), "Emulated 640x480 Mono");
  EXPECT_EQ(node<StringNode>(m, "DeviceVendorName").get_value(), "Emulated");
  EXPECT_EQ(node<IntegerNode>(m, "DeviceSFNCVersionMajor").get_value(), 2);
  EXPECT_EQ(node<IntegerNode>(m, "WidthMax").get_value(), 640);
  EXPECT_EQ(node<IntegerNode>(m, "HeightMax").get_value(), 480);
  // Mono8 uses one byte per pixel, so the payload is 640 * 480.
  EXPECT_EQ(node<IntegerNode>(m, "PayloadSize").get_value(), 640 * 480);
  EXPECT_EQ(node<EnumerationNode>(m, "PixelFormat").get_value(), "Mono8");
  EXPECT_EQ(node<EnumerationNode>(m, "PixelColorFilter").get_value(), "None");
  EXPECT_EQ(node<FloatNode>(m, "ExposureTime").get_value(), 10000);
  EXPECT_EQ(node<FloatNode>(m, "Gain").get_max(), 24);
  EXPECT_EQ(node<FloatNode>(m, "ResultingFrameRate").get_value(), 100);
  // An SFNC 2 camera exposes no SFNC 1 names.
  EXPECT_EQ(m.get_node("GainRaw"), nullptr);
  EXPECT_EQ(m.get_node("Root")->principal_interface_type(), InterfaceType::Category);
  EXPECT_EQ(node<IntegerNode>(d.stream_grabber(0)->node_map(), "MaxNumBuffer").get_value(), 16);
}

TEST_F(EmuTest, Sfnc1CameraUsesTheOlderNames) {
  use_devices("sfnc=1,filter=BayerBG");
  Device& d = open_first();
  NodeMap& m = d.node_map();
  EXPECT_EQ(node<IntegerNode>(m, "DeviceSFNCVersionMajor").get_value(), 1);
  EXPECT_NE(m.get_node("ExposureTimeAbs"), nullptr);
  EXPECT_NE(m.get_node("GainRaw"), nullptr);
  EXPECT_NE(m.get_node("AcquisitionFrameRateAbs"), nullptr);
  EXPECT_EQ(m.get_node("ExposureTime"), nullptr);
  EXPECT_EQ(m.get_node("Gain"), nullptr);
  EXPECT_EQ(node<EnumerationNode>(m, "PixelFormat").get_value(), "BayerBG8");
  EXPECT_EQ(node<EnumerationNode>(m, "PixelColorFilter").get_value(), "BayerBG");
  // A Bayer camera moves width in steps of 2.
  EXPECT_EQ(node<IntegerNode>(m, "Width").get_inc(), 2);
}

TEST_F(EmuTest, WritesAreCheckedAgainstRangeIncrementEntriesAndAccess) {
  Device& d = open_first();
  NodeMap& m = d.node_map();
  expect_throw_text<OutOfRangeException>([&] { node<FloatNode>(m, "Gain").set_value(30); },
                                         "Gain: value 30 must be between 0 and 24");
  // Packet sizes must be 220 plus a multiple of 4. 1501 is refused, and 1500 (220 + 4 * 320) is
  // accepted below.
  expect_throw_text<OutOfRangeException>([&] { node<IntegerNode>(m, "GevSCPSPacketSize").set_value(1501); },
                                         "GevSCPSPacketSize: value 1501 must be 220 plus a multiple of 4");
  expect_throw_text<InvalidArgumentException>([&] { node<EnumerationNode>(m, "PixelFormat").set_value("Mono10"); },
                                              "PixelFormat: 'Mono10' is not an entry of this enumeration");
  expect_throw_text<AccessException>([&] { node<IntegerNode>(m, "PayloadSize").set_value(1); },
                                     "PayloadSize: node is not writable");
  node<IntegerNode>(m, "GevSCPSPacketSize").set_value(1500);
  node<EnumerationNode>(m, "ExposureAuto").set_value("Continuous");
  // With exposure set to Continuous, the exposure time becomes read-only.
  expect_throw_text<AccessException>([&] { node<FloatNode>(m, "ExposureTime").set_value(100); },
                                     "ExposureTime: node is not writable: ExposureAuto is not Off");
  // Offsets and sizes limit each other.
  node<IntegerNode>(m, "Width").set_value(600);
  // The sensor is 640 wide, so width 600 leaves room for an offset of 40, and offset 40 caps the
  // width at 600.
  EXPECT_EQ(node<IntegerNode>(m, "OffsetX").get_max(), 40);
  node<IntegerNode>(m, "OffsetX").set_value(40);
  EXPECT_EQ(node<IntegerNode>(m, "Width").get_max(), 600);
  EXPECT_EQ(node<IntegerNode>(m, "PayloadSize").get_value(), 600 * 480);
  // Only successful writes are recorded, in order; the refused ones above are absent.
  EXPECT_EQ(d.values_set(),
            (std::vector<std::string>{"GevSCPSPacketSize 1500", "ExposureAuto Continuous", "Width 600", "OffsetX 40"}));
}

TEST_F(EmuTest, AccessModesAreBitPositions) {
  {
    Device& d = open_first(access_bit(Stream));
    expect_throw_text<AccessException>([&] { node<FloatNode>(d.node_map(), "Gain").set_value(1); },
                                       "Gain: node is not writable: the device was not opened with Control access");
    // The log shows the mask in hex, and 0x8 is the bit for Stream alone.
    EXPECT_EQ(d.call_log().front(), "open 0x8");
  }
  // Ending the session destroys the first device, so the earlier d must not be used past here.
  terminate();
  initialize();
  // Control and Stream as plain numbers OR-ed (1 | 3) would mean bits 0 and 1.
  Device& d = open_first(1 | 3);
  // Without the Stream bit the grabber refuses to open.
  expect_throw_text<AccessException>([&] { d.stream_grabber(0)->open(); },
                                     "Emulated-10000001: stream grabber: the device was not opened with Stream access");
}

TEST_F(EmuTest, NodesNeedAnOpenDevice) {
  DeviceInfoList list;
  TlFactory::instance().enumerate_devices(list);
  // The device is created but never opened.
  Device* d = TlFactory::instance().create_device(list[0]);
  expect_throw_text<AccessException>([&] { node<IntegerNode>(d->node_map(), "Width").get_value(); },
                                     "Width: the device is not open");
}

TEST_F(EmuTest, SetupFeaturesAreLockedWhileAcquiring) {
  use_devices("fps=0");
  Device& d = open_first();
  // Grab closes the device when the test ends, before its buffers are freed.
  Grab g = start_grab(d);
  expect_throw_text<AccessException>([&] { node<IntegerNode>(d.node_map(), "Width").set_value(320); },
                                     "Width: node is not writable while acquisition runs");
  expect_throw_text<AccessException>([&] { node<IntegerNode>(g.grabber->node_map(), "MaxNumBuffer").set_value(3); },
                                     "MaxNumBuffer: node is not writable while the grab is prepared");
  node<FloatNode>(d.node_map(), "Gain").set_value(3);  // not a setup feature
  node<CommandNode>(d.node_map(), "AcquisitionStop").execute();
  // After stopping, the setup features are writable again.
  node<IntegerNode>(d.node_map(), "Width").set_value(320);
}

TEST_F(EmuTest, BinningScalesTheRegionAndThePayload) {
  Device& d = open_first();
  NodeMap& m = d.node_map();
  node<IntegerNode>(m, "BinningHorizontal").set_value(2);
  node<IntegerNode>(m, "BinningVertical").set_value(2);
  // WidthMax, Width and Height all halve (640 / 2 and 480 / 2), and the payload follows.
  EXPECT_EQ(node<IntegerNode>(m, "WidthMax").get_value(), 320);
  EXPECT_EQ(node<IntegerNode>(m, "Width").get_value(), 320);
  EXPECT_EQ(node<IntegerNode>(m, "Height").get_value(), 240);
  EXPECT_EQ(node<IntegerNode>(m, "PayloadSize").get_value(), 320 * 240);
}

TEST_F(EmuTest, SelectorsKeepOneValuePerEntry) {
  Device& d = open_first();
  NodeMap& m = d.node_map();
  auto& selector = node<EnumerationNode>(m, "TriggerSelector");
  auto& mode = node<EnumerationNode>(m, "TriggerMode");
  // TriggerMode keeps one value per TriggerSelector entry, so setting On for AcquisitionStart
  // leaves FrameStart at Off.
  selector.set_value("AcquisitionStart");
  mode.set_value("On");
  selector.set_value("FrameStart");
  EXPECT_EQ(mode.get_value(), "Off");
  selector.set_value("AcquisitionStart");
  EXPECT_EQ(mode.get_value(), "On");
  auto& chunk = node<EnumerationNode>(m, "ChunkSelector");
  auto& enable = node<BooleanNode>(m, "ChunkEnable");
  // ChunkEnable likewise keeps a separate value per chunk.
  chunk.set_value("Timestamp");
  enable.set_value(true);
  chunk.set_value("Gain");
  EXPECT_FALSE(enable.get_value());
}

TEST_F(EmuTest, InjectedMissingAndRefusedFeatures) {
  use_devices("missing=DeviceSFNCVersionMajor+EnableResend,refuse=Gain");
  Device& d = open_first();
  EXPECT_EQ(d.node_map().get_node("DeviceSFNCVersionMajor"), nullptr);
  // The missing list applies to the grabber's node map too.
  EXPECT_EQ(d.stream_grabber(0)->node_map().get_node("EnableResend"), nullptr);
  // A refused feature rejects even a value inside its range.
  expect_throw_text<OutOfRangeException>([&] { node<FloatNode>(d.node_map(), "Gain").set_value(2); },
                                         "Gain: value 2 refused by the device (emulated fault)");
}

}  // namespace
}  // namespace camemu::testing
