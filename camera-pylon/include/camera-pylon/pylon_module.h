#pragma once
// The camera module over the camera SDK: lists the cameras the SDK finds
// (each named "<vendor>-<serial>") and opens one by name. The SDK runs
// while the module or any camera opened from it lives.
//
//   auto module = camera_pylon::PylonModule::create();   // starts the SDK
//   auto camera = (*module)->camera("Basler-21234567");
#include <memory>
#include <string_view>
#include <vector>

#include "camera/camera.h"

namespace camera_pylon {

namespace detail {
class PylonSession;
}

class PylonModule final : public camera::CameraModule {
 public:
  // Starts the SDK.
  static camera::CamResult<std::unique_ptr<PylonModule>> create();
  ~PylonModule() override;

  // "pylon".
  std::string_view name() const override;
  // Enumerates anew on every call.
  camera::CamResult<std::vector<std::unique_ptr<camera::CameraInfo>>> camera_infos() override;
  // Opens the last listed camera of that name (compared byte for byte).
  // Environment: STRIX_PYLON_PACKET_SIZE, when set, is written to the
  // camera's packet size.
  camera::CamResult<std::unique_ptr<camera::Camera>> camera(std::string_view name) override;

 private:
  explicit PylonModule(std::shared_ptr<detail::PylonSession> session);
  std::shared_ptr<detail::PylonSession> session_;
};

}  // namespace camera_pylon
