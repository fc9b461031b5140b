// Features, acquisition and frames of an opened camera.
#include "pylon_camera.h"

#include "acquisition.h"
#include "camera-pylon/sdk/nodes.h"
#include "common/float_format.h"
#include "common/log.h"
#include "device_nodes.h"
#include "errors.h"
#include "feature_values.h"
#include "grab.h"
#include "pylon_frame_stream.h"

namespace camera_pylon::detail {

using camera::CamResult;
using camera::CamStatus;

namespace {

// An enumeration feature's symbolic value, converted by `convert`.
template <class Convert>
auto read_symbol(PylonCameraState& s, std::string_view feature, Convert convert)
    -> decltype(convert(std::string_view())) {
  // The exclusive borrow lasts until the function returns, so both the feature read and the
  // conversion of its symbol happen while no other holder uses the device.
  auto lent = s.borrow.exclusive();
  // A failed read leaves through Q2_TRY with the error passed through cam, and convert is never
  // called.
  Q2_TRY(std::string symbol, cam(read_enumeration(s.device, feature)));
  return convert(symbol);
}

}  // namespace

// Reads the maximum-size features, which describe the whole sensor rather than the current region;
// a failure on either read returns that error.
CamResult<std::pair<uint32_t, uint32_t>> PylonCamera::sensor_size() {
  auto lent = state_->borrow.exclusive();
  Q2_TRY(int64_t w, cam(read_integer(state_->device, "WidthMax")));
  Q2_TRY(int64_t h, cam(read_integer(state_->device, "HeightMax")));
  return std::pair{uint32_t(w), uint32_t(h)};
}

// Reads the size first and the offsets second, then builds the region in the record's own order: x
// offset, y offset, width, height.
CamResult<camera::FrameROI> PylonCamera::roi() {
  auto lent = state_->borrow.exclusive();
  Q2_TRY(int64_t w, cam(read_integer(state_->device, "Width")));
  Q2_TRY(int64_t h, cam(read_integer(state_->device, "Height")));
  Q2_TRY(int64_t x, cam(read_integer(state_->device, "OffsetX")));
  Q2_TRY(int64_t y, cam(read_integer(state_->device, "OffsetY")));
  return camera::FrameROI{uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h)};
}

// Writes the x offset, the y offset, the width, then the height, stopping at the first failure, so
// an error can leave the earlier values already applied.
CamStatus PylonCamera::set_roi(const camera::FrameROI& roi) {
  auto lent = state_->borrow.exclusive();
  sdk::PylonDevice& d = state_->device;
  Q2_TRY_VOID(cam(sdk::set_integer_value(d, "OffsetX", int64_t{roi.xmin})));
  Q2_TRY_VOID(cam(sdk::set_integer_value(d, "OffsetY", int64_t{roi.ymin})));
  Q2_TRY_VOID(cam(sdk::set_integer_value(d, "Width", int64_t{roi.width})));
  return cam(sdk::set_integer_value(d, "Height", int64_t{roi.height}));
}

CamResult<camera::PixelFormat> PylonCamera::pixel_format() {
  return read_symbol(*state_, "PixelFormat", pixel_format_from_symbol);
}

// The possible formats come from the sensor's color filter symbol, not from listing the entries of
// PixelFormat.
CamResult<std::vector<camera::PixelFormat>> PylonCamera::possible_pixel_formats() {
  return read_symbol(*state_, "PixelColorFilter", pixel_formats_from_color_filter);
}

// Takes no borrow: an unknown format is refused before any device access, and write_enumeration
// takes the borrow for the write.
CamStatus PylonCamera::set_pixel_format(camera::PixelFormat f) {
  auto symbol = pixel_format_symbol(f);
  if (!symbol) return q2::Err(camera::CameraError("unknown or unimplemented encoding"));
  return write_enumeration("PixelFormat", *symbol);
}

// exposure_feature picks the feature name by naming convention, and the same choice serves the
// range and the write below.
CamResult<double> PylonCamera::exposure_time() {
  auto lent = state_->borrow.exclusive();
  return cam(read_float(state_->device, exposure_feature()));
}

CamResult<std::pair<double, double>> PylonCamera::exposure_time_range() {
  auto lent = state_->borrow.exclusive();
  return cam(read_float_range(state_->device, exposure_feature()));
}

CamStatus PylonCamera::set_exposure_time(double us) {
  auto lent = state_->borrow.exclusive();
  return cam(write_float(state_->device, exposure_feature(), us));
}

CamResult<camera::AutoMode> PylonCamera::exposure_auto() { return read_auto_mode("ExposureAuto"); }

CamStatus PylonCamera::set_exposure_auto(camera::AutoMode m) {
  return write_enumeration("ExposureAuto", camera::name(m));
}

CamResult<double> PylonCamera::gain() {
  auto lent = state_->borrow.exclusive();
  // Version-2 devices give gain in dB directly; older ones give raw steps that gain_db_from_raw
  // turns into dB, logged at debug level.
  if (is_sfnc2_) return cam(read_float(state_->device, "Gain"));
  Q2_TRY(int64_t raw, cam(read_integer(state_->device, "GainRaw")));
  const double db = gain_db_from_raw(raw);
  Q2_DEBUG(kTarget, "got gain raw {}, converted to db {}", raw, q2::shortest_f64(db));
  return db;
}

CamResult<std::pair<double, double>> PylonCamera::gain_range() {
  auto lent = state_->borrow.exclusive();
  // On raw-gain devices each end of the raw range is converted into dB separately.
  if (is_sfnc2_) return cam(read_float_range(state_->device, "Gain"));
  Q2_TRY(auto raw, cam(read_integer_range(state_->device, "GainRaw")));
  return std::pair{gain_db_from_raw(raw.first), gain_db_from_raw(raw.second)};
}

CamStatus PylonCamera::set_gain(double db) {
  auto lent = state_->borrow.exclusive();
  if (is_sfnc2_) return cam(write_float(state_->device, "Gain", db));
  // A dB value that gain_raw_from_db cannot map is refused with an error before anything is
  // written.
  const std::optional<int64_t> raw = gain_raw_from_db(db);
  if (!raw) return q2::Err(camera::CameraError("gain " + q2::shortest_f64(db) + " dB has no raw gain value"));
  Q2_DEBUG(kTarget, "got gain db {}, converted to raw {}", q2::shortest_f64(db), *raw);
  return cam(sdk::set_integer_value(state_->device, "GainRaw", *raw));
}

CamResult<camera::AutoMode> PylonCamera::gain_auto() { return read_auto_mode("GainAuto"); }

CamStatus PylonCamera::set_gain_auto(camera::AutoMode m) { return write_enumeration("GainAuto", camera::name(m)); }

CamResult<camera::TriggerMode> PylonCamera::trigger_mode() {
  return read_symbol(*state_, "TriggerMode", trigger_mode_from_symbol);
}

CamStatus PylonCamera::set_trigger_mode(camera::TriggerMode m) {
  return write_enumeration("TriggerMode", camera::name(m));
}

CamResult<camera::TriggerSelector> PylonCamera::trigger_selector() {
  return read_symbol(*state_, "TriggerSelector", trigger_selector_from_symbol);
}

CamStatus PylonCamera::set_trigger_selector(camera::TriggerSelector s) {
  return write_enumeration("TriggerSelector", camera::name(s));
}

CamResult<camera::AcquisitionMode> PylonCamera::acquisition_mode() {
  return read_symbol(*state_, "AcquisitionMode", acquisition_mode_from_symbol);
}

CamStatus PylonCamera::set_acquisition_mode(camera::AcquisitionMode m) {
  return write_enumeration("AcquisitionMode", camera::name(m));
}

CamResult<bool> PylonCamera::chunk_mode_active() {
  auto lent = state_->borrow.exclusive();
  return cam(read_boolean(state_->device, "ChunkModeActive"));
}

CamStatus PylonCamera::set_chunk_mode_active(bool on) { return write_boolean("ChunkModeActive", on); }

CamResult<camera::ChunkSelector> PylonCamera::chunk_selector() {
  return read_symbol(*state_, "ChunkSelector", chunk_selector_from_symbol);
}

CamStatus PylonCamera::set_chunk_selector(camera::ChunkSelector s) {
  return write_enumeration("ChunkSelector", camera::name(s));
}

CamResult<bool> PylonCamera::chunk_enable() {
  auto lent = state_->borrow.exclusive();
  return cam(read_boolean(state_->device, "ChunkEnable"));
}

CamStatus PylonCamera::set_chunk_enable(bool on) { return write_boolean("ChunkEnable", on); }

// Starting and stopping hold the exclusive borrow, so they cannot overlap a grab made by
// next_frame or by a frame stream poll.
CamStatus PylonCamera::acquisition_start() {
  auto lent = state_->borrow.exclusive();
  return cam(start_acquisition(*state_));
}

CamStatus PylonCamera::acquisition_stop() {
  auto lent = state_->borrow.exclusive();
  return cam(stop_acquisition(*state_));
}

// The timeout is handed to grab_next_frame unchanged, and the borrow is held for the whole grab.
CamResult<camera::CameraFrame> PylonCamera::next_frame(std::optional<uint32_t> timeout_ms) {
  auto lent = state_->borrow.exclusive();
  return grab_next_frame(*state_, timeout_ms);
}

// The stream shares the camera state through its pointer and has no frame limit.
std::unique_ptr<camera::FrameStream> PylonCamera::frames() {
  return std::make_unique<PylonFrameStream>(state_, std::nullopt);
}

// The stream reports its end once max_frames frames have been returned; with 0 it ends on the
// first poll.
std::unique_ptr<camera::FrameStream> PylonCamera::frames_limited(size_t max_frames) {
  return std::make_unique<PylonFrameStream>(state_, max_frames);
}

// The lambda keeps the feature name, so auto_mode_from_symbol knows which feature the symbol came
// from.
CamResult<camera::AutoMode> PylonCamera::read_auto_mode(std::string_view feature) {
  return read_symbol(*state_, feature, [feature](std::string_view v) { return auto_mode_from_symbol(feature, v); });
}

// The enumeration and boolean writes take the borrow here, which is why the set_ methods that call
// them take none.
CamStatus PylonCamera::write_enumeration(std::string_view feature, std::string_view symbol) {
  auto lent = state_->borrow.exclusive();
  return cam(sdk::set_enumeration_value(state_->device, feature, symbol));
}

CamStatus PylonCamera::write_boolean(std::string_view feature, bool value) {
  auto lent = state_->borrow.exclusive();
  return cam(sdk::set_boolean_value(state_->device, feature, value));
}

}  // namespace camera_pylon::detail
