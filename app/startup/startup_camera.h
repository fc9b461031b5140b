#pragma once
// The camera side of the start-up: open the camera, start acquisition, learn
// the image geometry from the first frame, and read the camera's settings
// into the first shared state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/entry/config.h"
#include "app/error/tarsio_error.h"
#include "camera/camera.h"
#include "camera/pixel_format.h"
#include "common/result.h"
#include "wire/shared_state.h"

namespace app {

// The size and pixel format of the run, from its first frame.
struct ImageGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  camera::PixelFormat pixel_format = camera::PixelFormat::MONO8;
};

struct OpenedCamera {
  std::unique_ptr<camera::CameraModule> module;
  std::unique_ptr<camera::Camera> camera;
  std::string name;  // the opened camera's own name
};

// Lists the cameras (each logged), opens `requested` or the first one, and
// logs its name. "No cameras found." when the list is empty.
q2::Result<OpenedCamera, TarsioError> open_camera(std::unique_ptr<camera::CameraModule> module,
                                                  const std::optional<std::string>& requested);

// Continuous acquisition, started; the geometry of the next frame (waits as
// long as the camera takes).
q2::Result<ImageGeometry, TarsioError> start_acquisition(camera::Camera& camera);

// Applies the real-time scheduler setting to the calling thread (threads
// made later inherit it), or logs that the default stays.
q2::Status<TarsioError> apply_scheduler(const std::optional<SchedSettings>& sched);

// The first record every browser sees: the camera's settings now, the
// geometry, the tracker configuration's text, everything else initial.
q2::Result<wire::SharedState, TarsioError> first_shared_state(camera::Camera& camera, const Config& config,
                                                              const ImageGeometry& geometry,
                                                              const std::string& tracker_yaml);

}  // namespace app
