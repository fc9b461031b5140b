// GCC 12 reports the camera error's variant as maybe uninitialised where a
// camera error is wrapped into the application's error (a false alarm of
// its inliner in optimised builds). The warning is reported in the error
// chain's converting constructor, which this file instantiates, so it is
// silenced for the headers that bring that template in, not for this file's
// own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "app/startup/startup_camera.h"
#pragma GCC diagnostic pop

#include <sched.h>

#include "app/log_target.h"
#include "camera/fmt.h"
#include "common/debug_text.h"
#include "common/io_error.h"
#include "common/log.h"

namespace app {

q2::Result<OpenedCamera, TarsioError> open_camera(std::unique_ptr<camera::CameraModule> module,
                                                  const std::optional<std::string>& requested) {
  Q2_INFO(kTarget, "camera module: {}", module->name());
  Q2_TRY(auto infos, module->camera_infos());
  for (const auto& info : infos) Q2_INFO(kTarget, "  camera {} detected", info->name());
  if (infos.empty()) return q2::Err(TarsioError("No cameras found."));
  std::string name = requested ? *requested : std::string(infos.front()->name());
  Q2_TRY(auto camera, module->camera(name));
  std::string own_name(camera->name());
  Q2_INFO(kTarget, "  got camera {}", own_name);
  return OpenedCamera{std::move(module), std::move(camera), std::move(own_name)};
}

q2::Result<ImageGeometry, TarsioError> start_acquisition(camera::Camera& camera) {
  Q2_TRY_VOID(camera.set_acquisition_mode(camera::AcquisitionMode::Continuous));
  Q2_TRY_VOID(camera.acquisition_start());
  Q2_INFO(kTarget, "  started acquisition, waiting for first frame");
  Q2_TRY(auto frame, camera.next_frame(std::nullopt));
  Q2_INFO(kTarget, "  acquired first frame: {}", frame.roi);
  return ImageGeometry{frame.roi.width, frame.roi.height, frame.pixel_format};
}

q2::Status<TarsioError> apply_scheduler(const std::optional<SchedSettings>& sched) {
  if (!sched) {
    Q2_INFO(kTarget, "Using default posix scheduler settings.");
    return q2::Unit{};
  }
  sched_param param{};
  param.sched_priority = sched->priority;
  if (::sched_setscheduler(0, sched->policy, &param) != 0) return q2::Err(TarsioError(q2::IoError::last()));
  Q2_INFO(kTarget, "Called POSIX sched_setscheduler() with policy {} priority {}", sched->policy, sched->priority);
  return q2::Unit{};
}

q2::Result<wire::SharedState, TarsioError> first_shared_state(camera::Camera& camera, const Config& config,
                                                              const ImageGeometry& geometry,
                                                              const std::string& tracker_yaml) {
  // Each value read on its own, in a fixed order, as the camera is asked.
  Q2_TRY(auto gain_range_lo, camera.gain_range());
  Q2_TRY(auto gain_range_hi, camera.gain_range());
  Q2_TRY(double gain, camera.gain());
  Q2_TRY(auto exposure_range_lo, camera.exposure_time_range());
  Q2_TRY(auto exposure_range_hi, camera.exposure_time_range());
  Q2_TRY(double exposure, camera.exposure_time());
  Q2_TRY(auto gain_auto, camera.gain_auto());
  Q2_TRY(auto exposure_auto, camera.exposure_auto());
  Q2_TRY(auto trigger_mode, camera.trigger_mode());
  Q2_TRY(auto trigger_selector, camera.trigger_selector());
  Q2_INFO(kTarget, "  got camera values");

  wire::SharedState s;
  s.format_str = config.fmf_filename_template;
  s.camera_name = std::string(camera.name());
  s.gain = wire::RangedValue::gain(gain, gain_range_lo.first, gain_range_hi.second);
  s.exposure_time = wire::RangedValue::exposure_time(exposure, exposure_range_lo.first, exposure_range_hi.second);
  s.gain_auto = gain_auto;
  s.exposure_auto = exposure_auto;
  s.trigger_mode = trigger_mode;
  s.trigger_selector = trigger_selector;
  s.image_width = geometry.width;
  s.image_height = geometry.height;
  s.last_set_exp_config = wire::ExpConfigSubmission{tracker_yaml, std::nullopt};
  s.actual_exp_config_yaml = s.last_set_exp_config.buf;  // the same text, shared
  return s;
}

}  // namespace app
