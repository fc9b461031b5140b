/*
 * Declares the camera type the module hands out and the plain record used when cameras are only
 * listed. PylonCamera answers each feature query by reading or writing named device features
 * through a PylonCameraState shared by pointer, and any frame stream it creates holds the same
 * pointer. The identity strings are copied in at opening, so name, serial, model and vendor need
 * no device access. The is_sfnc2 flag, fixed when the camera is built, picks between the two sets
 * of exposure and gain feature names.
 */
#pragma once
// An opened camera and the information record of a listed one.
#include <memory>
#include <string>

#include "camera/camera.h"
#include "camera_state.h"

namespace camera_pylon::detail {

// Holds only strings taken from device enumeration, so a camera can be listed without being
// opened.
class PylonCameraInfo final : public camera::CameraInfo {
 public:
  // Arguments are moved into the members; the accessors below return views into these members,
  // valid only while the record lives.
  PylonCameraInfo(std::string name, std::string serial, std::string model, std::string vendor)
      : name_(std::move(name)), serial_(std::move(serial)), model_(std::move(model)), vendor_(std::move(vendor)) {}
  std::string_view name() const override { return name_; }
  std::string_view serial() const override { return serial_; }
  std::string_view model() const override { return model_; }
  std::string_view vendor() const override { return vendor_; }

 private:
  std::string name_, serial_, model_, vendor_;
};

class PylonCamera final : public camera::Camera {
 public:
  // The state pointer is shared with every frame stream made by frames() or frames_limited(), and
  // is_sfnc2 stays fixed for the life of the camera.
  PylonCamera(std::shared_ptr<PylonCameraState> state, std::string name, std::string serial, std::string model,
              std::string vendor, bool is_sfnc2)
      : state_(std::move(state)),
        name_(std::move(name)),
        serial_(std::move(serial)),
        model_(std::move(model)),
        vendor_(std::move(vendor)),
        is_sfnc2_(is_sfnc2) {}

  camera::CamResult<std::pair<uint32_t, uint32_t>> sensor_size() override;
  camera::CamResult<camera::FrameROI> roi() override;
  camera::CamStatus set_roi(const camera::FrameROI& roi) override;
  camera::CamResult<camera::PixelFormat> pixel_format() override;
  camera::CamResult<std::vector<camera::PixelFormat>> possible_pixel_formats() override;
  camera::CamStatus set_pixel_format(camera::PixelFormat f) override;
  camera::CamResult<double> exposure_time() override;
  camera::CamResult<std::pair<double, double>> exposure_time_range() override;
  camera::CamStatus set_exposure_time(double us) override;
  camera::CamResult<camera::AutoMode> exposure_auto() override;
  camera::CamStatus set_exposure_auto(camera::AutoMode m) override;
  camera::CamResult<double> gain() override;
  camera::CamResult<std::pair<double, double>> gain_range() override;
  camera::CamStatus set_gain(double db) override;
  camera::CamResult<camera::AutoMode> gain_auto() override;
  camera::CamStatus set_gain_auto(camera::AutoMode m) override;
  camera::CamResult<camera::TriggerMode> trigger_mode() override;
  camera::CamStatus set_trigger_mode(camera::TriggerMode m) override;
  camera::CamResult<camera::TriggerSelector> trigger_selector() override;
  camera::CamStatus set_trigger_selector(camera::TriggerSelector s) override;
  camera::CamResult<camera::AcquisitionMode> acquisition_mode() override;
  camera::CamStatus set_acquisition_mode(camera::AcquisitionMode m) override;
  camera::CamResult<bool> chunk_mode_active() override;
  camera::CamStatus set_chunk_mode_active(bool on) override;
  camera::CamResult<camera::ChunkSelector> chunk_selector() override;
  camera::CamStatus set_chunk_selector(camera::ChunkSelector s) override;
  camera::CamResult<bool> chunk_enable() override;
  camera::CamStatus set_chunk_enable(bool on) override;
  camera::CamStatus acquisition_start() override;
  camera::CamStatus acquisition_stop() override;
  camera::CamResult<camera::CameraFrame> next_frame(std::optional<uint32_t> timeout_ms) override;
  std::unique_ptr<camera::FrameStream> frames() override;
  std::unique_ptr<camera::FrameStream> frames_limited(size_t max_frames) override;

  // Answered from the copies stored at construction, with no borrow taken and no device access.
  std::string_view name() const override { return name_; }
  std::string_view serial() const override { return serial_; }
  std::string_view model() const override { return model_; }
  std::string_view vendor() const override { return vendor_; }

 private:
  // Helpers for the feature methods; the two writers take the exclusive borrow themselves.
  camera::CamResult<camera::AutoMode> read_auto_mode(std::string_view feature);
  camera::CamStatus write_enumeration(std::string_view feature, std::string_view symbol);
  camera::CamStatus write_boolean(std::string_view feature, bool value);
  // Returns a string literal whose name follows the same convention as is_sfnc2_, so the exposure
  // read, range and write all use one feature.
  const char* exposure_feature() const { return is_sfnc2_ ? "ExposureTime" : "ExposureTimeAbs"; }

  // Shared ownership: a frame stream keeps this state alive after the camera object is destroyed.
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

}  // namespace camera_pylon::detail
