#pragma once
// An SDK session over the emulator with the cameras a test describes, and
// helpers to reach the emulator behind the binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "camera-emulator/device.h"
#include "camera-emulator/tl_factory.h"
#include "camera-pylon/sdk/pylon.h"

namespace camera_pylon::sdk::testing {

// Unwraps a result, failing the test with the error's debug text.
template <class T>
T ok(PylonResult<T> r) {
  if (!r.ok()) {
    ADD_FAILURE() << r.error().debug();
    std::abort();
  }
  return std::move(r).value();
}
inline void ok(PylonStatus s) {
  if (!s.ok()) ADD_FAILURE() << s.error().debug();
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CAMERA_EMULATOR_DEVICES");
    ok(Pylon_initialize());
  }
  void TearDown() override {
    pylon_terminate();
    unsetenv("CAMERA_EMULATOR_DEVICES");
  }
  static void use_devices(const char* spec) { setenv("CAMERA_EMULATOR_DEVICES", spec, 1); }

  // The first listed camera, created and opened with Control and Stream.
  static PylonDevice open_first() {
    TlFactory factory = ok(CPylon_new_tl_factory());
    auto infos = ok(CTlFactory_enumerate_devices(factory));
    EXPECT_FALSE(infos.empty());
    PylonDevice device = ok(CTlFactory_create_device(factory, infos.at(0)));
    ok(IPylonDevice_open(device, {DeviceAccessMode::Control, DeviceAccessMode::Stream}));
    return device;
  }
  // Stream grabber 0, opened.
  static StreamGrabber open_grabber(PylonDevice& device) {
    StreamGrabber g = ok(IPylonDevice_stream_grabber(device, 0));
    ok(IStreamGrabber_open(g));
    return g;
  }
  // The emulator's device behind a binding device.
  static camemu::Device& emulated(const PylonDevice& d) { return *reinterpret_cast<camemu::Device*>(d.raw()); }
};

}  // namespace camera_pylon::sdk::testing
