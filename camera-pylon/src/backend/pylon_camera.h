#pragma once
// An opened camera and the information record of a listed one.
#include <memory>
#include <string>

#include "camera-interface/camera.h"
#include "camera_state.h"

namespace ci2_pylon::detail {

class PylonCameraInfo final : public ci2::CameraInfo {
 public:
  PylonCameraInfo(std::string name, std::string serial, std::string model, std::string vendor)
      : name_(std::move(name)), serial_(std::move(serial)), model_(std::move(model)), vendor_(std::move(vendor)) {}
  std::string_view name() const override { return name_; }
  std::string_view serial() const override { return serial_; }
  std::string_view model() const override { return model_; }
  std::string_view vendor() const override { return vendor_; }

 private:
  std::string name_, serial_, model_, vendor_;
};

class PylonCamera final : public ci2::Camera {
 public:
  PylonCamera(std::shared_ptr<PylonCameraState> state, std::string name, std::string serial, std::string model,
              std::string vendor, bool is_sfnc2)
      : state_(std::move(state)),
        name_(std::move(name)),
        serial_(std::move(serial)),
        model_(std::move(model)),
        vendor_(std::move(vendor)),
        is_sfnc2_(is_sfnc2) {}

  ci2::CamResult<std::pair<uint32_t, uint32_t>> sensor_size() override;
  ci2::CamResult<ci2::FrameROI> roi() override;
  ci2::CamStatus set_roi(const ci2::FrameROI& roi) override;
  ci2::CamResult<ci2::PixelFormat> pixel_format() override;
  ci2::CamResult<std::vector<ci2::PixelFormat>> possible_pixel_formats() override;
  ci2::CamStatus set_pixel_format(ci2::PixelFormat f) override;
  ci2::CamResult<double> exposure_time() override;
  ci2::CamResult<std::pair<double, double>> exposure_time_range() override;
  ci2::CamStatus set_exposure_time(double us) override;
  ci2::CamResult<ci2::AutoMode> exposure_auto() override;
  ci2::CamStatus set_exposure_auto(ci2::AutoMode m) override;
  ci2::CamResult<double> gain() override;
  ci2::CamResult<std::pair<double, double>> gain_range() override;
  ci2::CamStatus set_gain(double db) override;
  ci2::CamResult<ci2::AutoMode> gain_auto() override;
  ci2::CamStatus set_gain_auto(ci2::AutoMode m) override;
  ci2::CamResult<ci2::TriggerMode> trigger_mode() override;
  ci2::CamStatus set_trigger_mode(ci2::TriggerMode m) override;
  ci2::CamResult<ci2::TriggerSelector> trigger_selector() override;
  ci2::CamStatus set_trigger_selector(ci2::TriggerSelector s) override;
  ci2::CamResult<ci2::AcquisitionMode> acquisition_mode() override;
  ci2::CamStatus set_acquisition_mode(ci2::AcquisitionMode m) override;
  ci2::CamResult<bool> chunk_mode_active() override;
  ci2::CamStatus set_chunk_mode_active(bool on) override;
  ci2::CamResult<ci2::ChunkSelector> chunk_selector() override;
  ci2::CamStatus set_chunk_selector(ci2::ChunkSelector s) override;
  ci2::CamResult<bool> chunk_enable() override;
  ci2::CamStatus set_chunk_enable(bool on) override;
  ci2::CamStatus acquisition_start() override;
  ci2::CamStatus acquisition_stop() override;
  ci2::CamResult<ci2::CameraFrame> next_frame(std::optional<uint32_t> timeout_ms) override;
  std::unique_ptr<ci2::FrameStream> frames() override;
  std::unique_ptr<ci2::FrameStream> frames_limited(size_t max_frames) override;

  std::string_view name() const override { return name_; }
  std::string_view serial() const override { return serial_; }
  std::string_view model() const override { return model_; }
  std::string_view vendor() const override { return vendor_; }

 private:
  ci2::CamResult<ci2::AutoMode> read_auto_mode(std::string_view feature);
  ci2::CamStatus write_enumeration(std::string_view feature, std::string_view symbol);
  ci2::CamStatus write_boolean(std::string_view feature, bool value);
  const char* exposure_feature() const { return is_sfnc2_ ? "ExposureTime" : "ExposureTimeAbs"; }

  std::shared_ptr<PylonCameraState> state_;
  std::string name_;
  std::string serial_;
  std::string model_;
  std::string vendor_;
  // The camera names its features after version 2 or later of the naming
  // convention ("ExposureTime", "Gain" in dB) rather than version 1
  // ("ExposureTimeAbs", "GainRaw" in steps).
  bool is_sfnc2_;
};

}  // namespace ci2_pylon::detail
