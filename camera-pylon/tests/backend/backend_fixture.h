#pragma once
// The backend over the camera emulator: each test describes its cameras,
// opens them through the module and looks at the emulated devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "camera-emulator/device.h"
#include "camera-emulator/nodes.h"
#include "camera-emulator/session.h"
#include "camera-emulator/tl_factory.h"
#include "camera-pylon/pylon_module.h"

namespace camera_pylon::testing {

// Unwraps a result, ending the test with the error's debug text.
template <class T>
T ok(camera::CamResult<T> r) {
  if (!r.ok()) {
    ADD_FAILURE() << r.error().debug();
    std::abort();
  }
  return std::move(r).value();
}
inline void ok(camera::CamStatus s) {
  if (!s.ok()) ADD_FAILURE() << s.error().debug();
}
// The display text of a failed result ("(no error)" when it succeeded).
template <class T>
std::string error_text(const camera::CamResult<T>& r) {
  return r.ok() ? std::string("(no error)") : r.error().display();
}
// A binding error as the backend words it.
inline std::string pylon_error(const std::string& kind_debug) {
  return "pylon error Error(" + kind_debug + ", State { next_error: None, backtrace: None })";
}

class BackendTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"CAMERA_EMULATOR_DEVICES", "STRIX_PYLON_PACKET_SIZE",
                                               "STRIX_PYLON_ENABLE_RESEND", "STRIX_BIN_PIXELS"};
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
  }
  void TearDown() override {
    camera.reset();
    module.reset();
    for (const char* v : kVariables) unsetenv(v);
    EXPECT_FALSE(camemu::is_initialized()) << "the SDK is still running";
  }
  static void use_devices(const char* spec) { setenv("CAMERA_EMULATOR_DEVICES", spec, 1); }

  // Starts the module (once) and opens the camera of that name.
  camera::Camera& open(const std::string& name = "Emulated-10000001") {
    if (!module) module = ok(PylonModule::create());
    camera = ok(module->camera(name));
    return *camera;
  }
  // The emulated device with this serial (created by opening it).
  static camemu::Device& device(const std::string& serial = "10000001") {
    camemu::Device* d = camemu::TlFactory::instance().device(serial);
    if (!d) {
      ADD_FAILURE() << "no device " << serial;
      std::abort();
    }
    return *d;
  }
  template <class T>
  static T& node(const char* name, const std::string& serial = "10000001") {
    T* n = dynamic_cast<T*>(device(serial).node_map().get_node(name));
    if (!n) {
      ADD_FAILURE() << "no node " << name;
      std::abort();
    }
    return *n;
  }
  // The device operations since the last call (writes, commands, grabber calls).
  static std::vector<std::string> calls(const std::string& serial = "10000001") {
    auto log = device(serial).call_log();
    device(serial).clear_call_log();
    return log;
  }

  std::unique_ptr<PylonModule> module;
  std::unique_ptr<camera::Camera> camera;
};

}  // namespace camera_pylon::testing
