// Discovery, naming and opening of cameras.
#include "camera-pylon/pylon_module.h"

#include "camera-pylon/sdk/nodes.h"
#include "camera-pylon/sdk/session.h"
#include "common/log.h"
#include "device_nodes.h"
#include "env_int.h"
#include "errors.h"
#include "pylon_camera.h"
#include "session.h"

namespace camera_pylon {

using namespace detail;
using sdk::PylonError;
using sdk::PylonResult;

namespace {

// "<vendor>-<serial>".
PylonResult<std::string> device_name(const sdk::DeviceInfo& info) {
  // Gives the name that open_camera matches against, for example vendor "V" and serial "123"
  // become "V-123"; camera_info uses it too, so listed names are the names camera() accepts.
  Q2_TRY(std::string serial, sdk::IProperties_get_property_value(info, "SerialNumber"));
  Q2_TRY(std::string vendor, sdk::IProperties_get_property_value(info, "VendorName"));
  return vendor + "-" + serial;
}

// Built from enumeration properties alone, without opening the device.
PylonResult<std::unique_ptr<camera::CameraInfo>> camera_info(const sdk::DeviceInfo& info) {
  Q2_TRY(std::string serial, sdk::IProperties_get_property_value(info, "SerialNumber"));
  Q2_TRY(std::string model, sdk::IProperties_get_property_value(info, "ModelName"));
  Q2_TRY(std::string vendor, sdk::IProperties_get_property_value(info, "VendorName"));
  Q2_TRY(std::string name, device_name(info));
  return std::unique_ptr<camera::CameraInfo>(
      std::make_unique<PylonCameraInfo>(std::move(name), std::move(serial), std::move(model), std::move(vendor)));
}

// Names the device by version 2 or later of the naming convention? A device
// that cannot say is taken as version 1.
bool names_features_after_sfnc2(sdk::PylonDevice& device) {
  // A failed read or a major version of 1 gives false; 2 or more gives true.
  auto major = read_integer(device, "DeviceSFNCVersionMajor");
  return major.ok() && *major > 1;
}

// What an opened camera is made of.
struct Opened {
  std::string serial, model, vendor;
  bool is_sfnc2 = false;
};

// The steps after opening; a failure here closes the device again.
PylonResult<Opened> configure_opened(sdk::PylonDevice& device, const sdk::DeviceInfo& info, std::string_view name) {
  // The serial comes from the enumeration info, while the model and vendor are read from the
  // opened device's features.
  Opened o;
  Q2_TRY(o.serial, sdk::IProperties_get_property_value(info, "SerialNumber"));
  Q2_TRY(o.model, read_string(device, "DeviceModelName"));
  Q2_TRY(o.vendor, read_string(device, "DeviceVendorName"));
  Q2_INFO(kTarget, "  opened device {}", name);
  o.is_sfnc2 = names_features_after_sfnc2(device);
  // When the variable is unset, nothing is written; a read failure or a failed packet-size write
  // fails the open, and open_camera then closes the device.
  Q2_TRY(std::optional<int64_t> packet_size, env_i64("STRIX_PYLON_PACKET_SIZE", "packet_size"));
  if (packet_size) Q2_TRY_VOID(sdk::set_integer_value(device, "GevSCPSPacketSize", *packet_size));
  return o;
}

PylonResult<std::unique_ptr<camera::Camera>> open_camera(const std::shared_ptr<PylonSession>& session,
                                                         std::string_view name) {
  // Devices are enumerated anew for each open, so the match reflects what is attached now.
  Q2_TRY(std::vector<sdk::DeviceInfo> infos, sdk::CTlFactory_enumerate_devices(session->factory()));
  std::optional<sdk::DeviceInfo> match;
  for (sdk::DeviceInfo& entry : infos) {
    sdk::DeviceInfo info = std::move(entry);  // released at the end of the turn unless it matches
    // A device whose name cannot be read fails the whole open, even if another device would match.
    Q2_TRY(std::string candidate, device_name(info));
    if (candidate == name) match = std::move(info);  // the last match wins
  }
  if (!match) return q2::Err(PylonError("No device matching name " + std::string(name) + " found"));
  Q2_TRY(sdk::PylonDevice device, sdk::CTlFactory_create_device(session->factory(), *match));
  // The device is opened for both control and streaming.
  Q2_TRY_VOID(sdk::IPylonDevice_open(device, {sdk::DeviceAccessMode::Control, sdk::DeviceAccessMode::Stream}));
  auto opened = configure_opened(device, *match, name);
  if (!opened.ok()) {
    (void)sdk::IPylonDevice_close(device);  // free for the next attempt
    return q2::Err(std::move(opened).error());
  }
  // The state holds the session pointer, which keeps the SDK running for as long as the camera or
  // any of its streams lives.
  auto state = std::make_shared<PylonCameraState>(session, std::move(device));
  return std::unique_ptr<camera::Camera>(
      std::make_unique<PylonCamera>(std::move(state), std::string(name), std::move(opened->serial),
                                    std::move(opened->model), std::move(opened->vendor), opened->is_sfnc2));
}

}  // namespace

PylonModule::PylonModule(std::shared_ptr<PylonSession> session) : session_(std::move(session)) {}
PylonModule::~PylonModule() = default;

camera::CamResult<std::unique_ptr<PylonModule>> PylonModule::create() {
  Q2_TRY(std::shared_ptr<PylonSession> session, cam(PylonSession::start()));
  return std::unique_ptr<PylonModule>(new PylonModule(std::move(session)));
}

std::string_view PylonModule::name() const { return "pylon"; }

camera::CamResult<std::vector<std::unique_ptr<camera::CameraInfo>>> PylonModule::camera_infos() {
  // Listing takes the session exclusively, while opening a camera takes it shared.
  auto lent = session_->borrow.exclusive();
  Q2_TRY(std::vector<sdk::DeviceInfo> infos, cam(sdk::CTlFactory_enumerate_devices(session_->factory())));
  std::vector<std::unique_ptr<camera::CameraInfo>> out;
  out.reserve(infos.size());
  for (sdk::DeviceInfo& entry : infos) {
    sdk::DeviceInfo info = std::move(entry);
    // One device whose properties cannot be read fails the whole listing.
    Q2_TRY(std::unique_ptr<camera::CameraInfo> ci, cam(camera_info(info)));
    out.push_back(std::move(ci));
  }
  return out;
}

camera::CamResult<std::unique_ptr<camera::Camera>> PylonModule::camera(std::string_view name) {
  // A copy of the pointer is passed on so that the new camera state can hold the session.
  std::shared_ptr<PylonSession> session = session_;
  auto lent = session->borrow.shared();
  return cam(open_camera(session, name));
}

}  // namespace camera_pylon
