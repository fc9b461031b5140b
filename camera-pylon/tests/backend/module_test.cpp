// Discovery, naming, opening and the life of the SDK session.
#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "common/log.h"

namespace camera_pylon::testing {
namespace {

TEST_F(BackendTest, ListsCamerasNamedVendorDashSerialInEnumerationOrder) {
  // The first camera keeps the default vendor and model, and the second overrides both. Names are
  // vendor, dash, serial.
  use_devices("serial=1001;serial=1002,vendor=Acme,model=Scope 2");
  module = ok(PylonModule::create());
  EXPECT_EQ(module->name(), "pylon");
  auto infos = ok(module->camera_infos());
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0]->name(), "Emulated-1001");
  EXPECT_EQ(infos[0]->serial(), "1001");
  EXPECT_EQ(infos[0]->model(), "Emulated 640x480 Mono");
  EXPECT_EQ(infos[0]->vendor(), "Emulated");
  // The name uses the overridden vendor, so the second camera is "Acme-1002".
  EXPECT_EQ(infos[1]->name(), "Acme-1002");
  EXPECT_EQ(infos[1]->model(), "Scope 2");
  EXPECT_EQ(infos[1]->vendor(), "Acme");
}

TEST_F(BackendTest, NoCameraIsAnEmptyListAndEveryNameIsUnknown) {
  // An empty spec lists no devices. With no spec at all, the other tests see the single default
  // camera Emulated-10000001.
  use_devices("");
  module = ok(PylonModule::create());
  EXPECT_TRUE(ok(module->camera_infos()).empty());
  auto r = module->camera("Emulated-10000001");
  EXPECT_EQ(error_text(r), pylon_error("Msg(\"No device matching name Emulated-10000001 found\")"));
}

TEST_F(BackendTest, NamesMatchByteForByte) {
  module = ok(PylonModule::create());
  // A case change, a trailing space and a missing dash each fail, so names are compared without
  // any normalising.
  for (const char* name : {"emulated-10000001", "Emulated-10000001 ", "Emulated10000001"}) {
    auto r = module->camera(name);
    EXPECT_EQ(error_text(r), pylon_error("Msg(\"No device matching name " + std::string(name) + " found\")"));
  }
}

TEST_F(BackendTest, OpensTheLastOfSeveralCamerasWithTheSameName) {
  // Serial 7 appears twice with the same vendor, so both devices are named Emulated-7. Only their
  // models tell them apart.
  use_devices("serial=7,model=First;serial=8;serial=7,model=Second");
  q2::log::Capture log("ci2_pylon=info");
  camera::Camera& cam = open("Emulated-7");
  EXPECT_EQ(cam.name(), "Emulated-7");
  EXPECT_EQ(cam.serial(), "7");
  // Model "Second" shows that the later of the two, in enumeration order, is the one opened.
  EXPECT_EQ(cam.model(), "Second");
  EXPECT_EQ(cam.vendor(), "Emulated");
  // Info logging prints one line, with two leading spaces, for the device actually opened.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"  opened device Emulated-7"});
  // Only the last one was opened (both were created: the emulator keeps devices by position).
  int open_devices = 0;
  // Counts the open flag over every emulated device, including the first Emulated-7 and serial 8.
  for (camemu::Device* d : camemu::TlFactory::instance().devices()) open_devices += d->is_open();
  EXPECT_EQ(open_devices, 1);
}

TEST_F(BackendTest, OpensWithControlAndStreamAccessAndReleaseClosesTheDevice) {
  open();
  // The device records its access modes as a bitmask. Exactly bits 1 and 3 must be set, so any
  // extra mode fails the check.
  EXPECT_EQ(device().stats().access, (uint64_t{1} << 1) | (uint64_t{1} << 3));
  // Releasing the only camera handle closes the device at once.
  camera.reset();
  EXPECT_FALSE(device().is_open());
  // Reopening needs no new module.
  open();  // the same camera again, while the module lives
  EXPECT_TRUE(device().is_open());
}

TEST_F(BackendTest, PacketSizeFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string error;  // empty: opens
    const char* written;
  };
  const Case cases[] = {
      {nullptr, "", nullptr},
      {"+1500", "", "GevSCPSPacketSize 1500"},
      {"9000", "", "GevSCPSPacketSize 9000"},
      {"1500 ", pylon_error("Msg(\"could not parse to packet_size: ParseIntError { kind: InvalidDigit }\")"), nullptr},
      {"", pylon_error("Msg(\"could not parse to packet_size: ParseIntError { kind: Empty }\")"), nullptr},
      {"99999999999999999999",
       pylon_error("Msg(\"could not parse to packet_size: ParseIntError { kind: PosOverflow }\")"), nullptr},
      {"\xff", pylon_error("Msg(\"received not unicode env var\")"), nullptr},
      {"7", pylon_error("PylonException"), nullptr},  // off the device's increment
  };
  module = ok(PylonModule::create());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Overwrite flag 1 replaces the previous case's value, because the same process runs all
    // cases.
    if (c.value)
      setenv("STRIX_PYLON_PACKET_SIZE", c.value, 1);
    else
      unsetenv("STRIX_PYLON_PACKET_SIZE");
    ::testing::internal::CaptureStderr();  // the SDK's own line for a refused value
    // The packet size is read on every open, so each case sees its own value.
    auto r = module->camera("Emulated-10000001");
    ::testing::internal::GetCapturedStderr();
    camemu::Device& d = device();
    std::vector<std::string> values = d.values_set();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << error_text(r);
      // When the variable is unset nothing is written, so values_set is empty and compares equal
      // to "".
      EXPECT_EQ(values.empty() ? "" : values.back(), c.written ? c.written : "");
    } else {
      EXPECT_EQ(error_text(r), c.error);
      EXPECT_FALSE(d.is_open()) << "a failed opening leaves the device open";
    }
    // Assigning an error replaces and releases any camera the result held, so each case starts
    // with the device closed.
    r = q2::Err(camera::CameraError("released"));  // closes an opened camera
    EXPECT_FALSE(d.is_open());
  }
}

TEST_F(BackendTest, SdkRunsWhileTheModuleOrACameraLives) {
  open();
  // Dropping the module while a camera lives keeps the SDK initialised, and the camera still reads
  // features.
  module.reset();
  EXPECT_TRUE(camemu::is_initialized());
  EXPECT_TRUE(ok(camera->exposure_time()) > 0);
  // Dropping the last holder terminates the SDK.
  camera.reset();
  EXPECT_FALSE(camemu::is_initialized());
}

TEST_F(BackendTest, ModuleAloneShutsTheSdkDown) {
  module = ok(PylonModule::create());
  EXPECT_TRUE(camemu::is_initialized());
  module.reset();
  EXPECT_FALSE(camemu::is_initialized());
}

TEST_F(BackendTest, DeviceWithoutNamingConventionVersionUsesTheOlderNames) {
  // A device of the newer convention that does not say so is taken as older:
  // it has no "GainRaw".
  use_devices("missing=DeviceSFNCVersionMajor");
  camera::Camera& cam = open();
  // With no convention version the older names are used, and this device has no GainRaw or
  // ExposureTimeAbs, so both reads fail.
  EXPECT_EQ(error_text(cam.gain()), pylon_error("NameNotFound"));
  EXPECT_EQ(error_text(cam.exposure_time()), pylon_error("NameNotFound"));
}

}  // namespace
}  // namespace camera_pylon::testing
