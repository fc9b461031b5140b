#pragma once
// The interfaces through which the application lists, opens, configures and
// streams a camera. All are single-threaded: used on the event-loop thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "camera/camera_error.h"
#include "camera/camera_frame.h"
#include "camera/features.h"
#include "camera/frame_roi.h"
#include "camera/frame_stream.h"
#include "camera/pixel_format.h"

namespace camera {

// What identifies one camera. The texts live as long as the object.
class CameraInfo {
 public:
  virtual ~CameraInfo() = default;
  // The name `CameraModule::camera` takes.
  virtual std::string_view name() const = 0;
  virtual std::string_view serial() const = 0;
  virtual std::string_view model() const = 0;
  virtual std::string_view vendor() const = 0;
};

// One opened camera. Getters read the current setting from the camera,
// setters write it.
class Camera : public CameraInfo {
 public:
  // (width, height) of the whole sensor.
  virtual CamResult<std::pair<uint32_t, uint32_t>> sensor_size() = 0;
  virtual CamResult<FrameROI> roi() = 0;
  virtual CamStatus set_roi(const FrameROI& roi) = 0;
  virtual CamResult<PixelFormat> pixel_format() = 0;
  virtual CamResult<std::vector<PixelFormat>> possible_pixel_formats() = 0;
  virtual CamStatus set_pixel_format(PixelFormat f) = 0;
  // Microseconds.
  virtual CamResult<double> exposure_time() = 0;
  virtual CamResult<std::pair<double, double>> exposure_time_range() = 0;
  virtual CamStatus set_exposure_time(double us) = 0;
  virtual CamResult<AutoMode> exposure_auto() = 0;
  virtual CamStatus set_exposure_auto(AutoMode m) = 0;
  // dB.
  virtual CamResult<double> gain() = 0;
  virtual CamResult<std::pair<double, double>> gain_range() = 0;
  virtual CamStatus set_gain(double db) = 0;
  virtual CamResult<AutoMode> gain_auto() = 0;
  virtual CamStatus set_gain_auto(AutoMode m) = 0;
  virtual CamResult<TriggerMode> trigger_mode() = 0;
  virtual CamStatus set_trigger_mode(TriggerMode m) = 0;
  virtual CamResult<TriggerSelector> trigger_selector() = 0;
  virtual CamStatus set_trigger_selector(TriggerSelector s) = 0;
  virtual CamResult<AcquisitionMode> acquisition_mode() = 0;
  virtual CamStatus set_acquisition_mode(AcquisitionMode m) = 0;
  virtual CamResult<bool> chunk_mode_active() = 0;
  virtual CamStatus set_chunk_mode_active(bool on) = 0;
  virtual CamResult<ChunkSelector> chunk_selector() = 0;
  virtual CamStatus set_chunk_selector(ChunkSelector s) = 0;
  // For the chunk the selector addresses.
  virtual CamResult<bool> chunk_enable() = 0;
  virtual CamStatus set_chunk_enable(bool on) = 0;
  virtual CamStatus acquisition_start() = 0;
  virtual CamStatus acquisition_stop() = 0;
  // The next frame, waiting at most `timeout_ms` (absent: no limit). Errors:
  // kind Timeout when the limit passes, SingleFrameError for a failed grab,
  // else Msg.
  virtual CamResult<CameraFrame> next_frame(std::optional<uint32_t> timeout_ms) = 0;
  // An endless stream; it keeps the camera's state alive.
  virtual std::unique_ptr<FrameStream> frames() = 0;
  // A stream that ends after `max_frames` frames.
  virtual std::unique_ptr<FrameStream> frames_limited(size_t max_frames) = 0;
};

// The entry point: lists and opens cameras.
class CameraModule {
 public:
  virtual ~CameraModule() = default;
  virtual std::string_view name() const = 0;
  // Every camera found, in enumeration order (empty when there is none).
  virtual CamResult<std::vector<std::unique_ptr<CameraInfo>>> camera_infos() = 0;
  virtual CamResult<std::unique_ptr<Camera>> camera(std::string_view name) = 0;
};

}  // namespace camera
