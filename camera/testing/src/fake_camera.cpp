/*
 * Implements the fake camera on one mutex-guarded state object shared by the test, every
 * FakeCamera opened on it and every FakeFrameStream. Feature getters and setters go through get
 * and set. These first consume any planned failure for the operation name, then read or write the
 * settings; setters also append a formatted call text. Pushed frames and errors wait in one queue.
 * next_frame drains it by blocking on a condition variable, while stream polls drain it without
 * blocking and park the poller's waker when it is empty. Neither delivers anything until
 * acquisition_start has set the acquiring flag.
 */
#include "camera/testing/fake_camera.h"

#include <fmt/format.h>

#include <chrono>

#include "camera/fmt.h"
#include "camera/testing/test_frames.h"

namespace camera::testing {

// The ROI starts as the whole sensor, e.g. {0, 0, 640, 480} with the default spec, so roi()
// matches sensor_size() until set_roi changes it.
FakeCameraState::FakeCameraState(FakeCameraSpec spec) : spec_(std::move(spec)) {
  settings_.roi = FrameROI{0, 0, spec_.sensor_width, spec_.sensor_height};
}

// The waker is copied under the lock and woken after the lock is released, so a poller run inline
// can take the mutex again. notify_all serves a thread blocked in next_frame. The stored waker
// stays set, so later pushes wake it as well.
void FakeCameraState::push(Item item) {
  q2::Waker w;
  {
    std::lock_guard lk(m_);
    items_.push_back(std::move(item));
    w = waker_;
  }
  cv_.notify_all();
  w.wake();  // outside the lock: the waker may run the poller inline
}

void FakeCameraState::push_frame(CameraFrame f) { push(Item(std::in_place_index<0>, std::move(f))); }
void FakeCameraState::push_error(CameraError e) { push(Item(std::in_place_index<1>, std::move(e))); }

// The number is drawn under the lock, but the sensor-sized frame is built outside it. Numbers
// start at 0 and rise by one per call.
uint64_t FakeCameraState::push_test_frame() {
  uint64_t n;
  {
    std::lock_guard lk(m_);
    n = next_test_frame_++;
  }
  push_frame(make_frame(spec_.sensor_width, spec_.sensor_height, PixelFormat::MONO8, 0, n));
  return n;
}

size_t FakeCameraState::queued() const {
  std::lock_guard lk(m_);
  return items_.size();
}

FakeSettings FakeCameraState::settings() const {
  std::lock_guard lk(m_);
  return settings_;
}

void FakeCameraState::set_settings(FakeSettings s) {
  std::lock_guard lk(m_);
  settings_ = std::move(s);
}

bool FakeCameraState::acquiring() const {
  std::lock_guard lk(m_);
  return acquiring_;
}

void FakeCameraState::fail_next(std::string op, CameraErrorKind kind) {
  std::lock_guard lk(m_);
  failures_.emplace(std::move(op), std::move(kind));
}

std::vector<std::string> FakeCameraState::calls() const {
  std::lock_guard lk(m_);
  return calls_;
}

size_t FakeCameraState::polls() const {
  std::lock_guard lk(m_);
  return polls_;
}

// Each fail_next entry is removed when used, so two entries for one operation make its next two
// calls fail.
std::optional<CameraError> FakeCameraState::take_failure_locked(const std::string& op) {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  CameraError e(std::move(it->second));
  failures_.erase(it);
  return e;
}

// Getters consume a planned failure but are never recorded in calls_. The read runs on the
// settings while the mutex is held.
template <class T, class F>
CamResult<T> FakeCameraState::get(const char* op, F read) {
  std::lock_guard lk(m_);
  if (auto e = take_failure_locked(op)) return q2::Err(std::move(*e));
  return read(settings_);
}

// The call text is recorded before the failure check, so calls refused by fail_next or by a range
// check still appear in calls(), as set_gain(99) does in the tests.
template <class F>
CamStatus FakeCameraState::set(const char* op, std::string call, F write) {
  std::lock_guard lk(m_);
  calls_.push_back(std::move(call));
  if (auto e = take_failure_locked(op)) return q2::Err(std::move(*e));
  return write(settings_);
}

namespace {

// The negated test also refuses NaN, since every comparison with NaN is false. The target is
// written only on success, so with gain_range {0, 24}, set_gain(99) leaves the gain as it was.
CamStatus in_range(double v, std::pair<double, double> r, double& target) {
  if (!(v >= r.first && v <= r.second)) return q2::Err(CameraError("fake camera: value out of range"));
  target = v;
  return {};
}

}  // namespace

template <class T>
CamResult<T> FakeCamera::read(const char* op, T FakeSettings::*field) {
  return s_->get<T>(op, [field](const FakeSettings& s) { return s.*field; });
}

// The call text uses the formatters of camera/fmt.h, so set_gain_auto(AutoMode::Continuous)
// records set_gain_auto(Continuous). The by-reference capture holds because set runs the lambda
// before returning.
template <class T>
CamStatus FakeCamera::write(const char* op, T FakeSettings::*field, T value) {
  return s_->set(op, fmt::format("{}({})", op, value), [&](FakeSettings& s) -> CamStatus {
    s.*field = value;
    return {};
  });
}

// The range is read from the current settings at call time, so set_settings can widen or narrow
// what set_gain and set_exposure_time accept. A double 3.0 is recorded as 3.
CamStatus FakeCamera::write_ranged(const char* op, double FakeSettings::*field,
                                   std::pair<double, double> FakeSettings::*range, double value) {
  return s_->set(op, fmt::format("{}({})", op, value),
                 [&](FakeSettings& s) { return in_range(value, s.*range, s.*field); });
}

// The size comes from the fixed spec rather than the settings, yet it goes through get so that
// fail_next on sensor_size can still make it fail.
CamResult<std::pair<uint32_t, uint32_t>> FakeCamera::sensor_size() {
  return s_->get<std::pair<uint32_t, uint32_t>>("sensor_size", [&](const FakeSettings&) {
    return std::pair<uint32_t, uint32_t>{s_->spec_.sensor_width, s_->spec_.sensor_height};
  });
}
CamResult<FrameROI> FakeCamera::roi() { return read("roi", &FakeSettings::roi); }
CamStatus FakeCamera::set_roi(const FrameROI& v) { return write("set_roi", &FakeSettings::roi, v); }
CamResult<PixelFormat> FakeCamera::pixel_format() { return read("pixel_format", &FakeSettings::pixel_format); }
CamResult<std::vector<PixelFormat>> FakeCamera::possible_pixel_formats() {
  return read("possible_pixel_formats", &FakeSettings::possible_pixel_formats);
}
CamStatus FakeCamera::set_pixel_format(PixelFormat v) {
  return write("set_pixel_format", &FakeSettings::pixel_format, v);
}
CamResult<double> FakeCamera::exposure_time() { return read("exposure_time", &FakeSettings::exposure_time); }
CamResult<std::pair<double, double>> FakeCamera::exposure_time_range() {
  return read("exposure_time_range", &FakeSettings::exposure_time_range);
}
CamStatus FakeCamera::set_exposure_time(double us) {
  return write_ranged("set_exposure_time", &FakeSettings::exposure_time, &FakeSettings::exposure_time_range, us);
}
CamResult<AutoMode> FakeCamera::exposure_auto() { return read("exposure_auto", &FakeSettings::exposure_auto); }
CamStatus FakeCamera::set_exposure_auto(AutoMode v) {
  return write("set_exposure_auto", &FakeSettings::exposure_auto, v);
}
CamResult<double> FakeCamera::gain() { return read("gain", &FakeSettings::gain); }
CamResult<std::pair<double, double>> FakeCamera::gain_range() { return read("gain_range", &FakeSettings::gain_range); }
CamStatus FakeCamera::set_gain(double db) {
  return write_ranged("set_gain", &FakeSettings::gain, &FakeSettings::gain_range, db);
}
CamResult<AutoMode> FakeCamera::gain_auto() { return read("gain_auto", &FakeSettings::gain_auto); }
CamStatus FakeCamera::set_gain_auto(AutoMode v) { return write("set_gain_auto", &FakeSettings::gain_auto, v); }
CamResult<TriggerMode> FakeCamera::trigger_mode() { return read("trigger_mode", &FakeSettings::trigger_mode); }
CamStatus FakeCamera::set_trigger_mode(TriggerMode v) {
  return write("set_trigger_mode", &FakeSettings::trigger_mode, v);
}
CamResult<TriggerSelector> FakeCamera::trigger_selector() {
  return read("trigger_selector", &FakeSettings::trigger_selector);
}
CamStatus FakeCamera::set_trigger_selector(TriggerSelector v) {
  return write("set_trigger_selector", &FakeSettings::trigger_selector, v);
}
CamResult<AcquisitionMode> FakeCamera::acquisition_mode() {
  return read("acquisition_mode", &FakeSettings::acquisition_mode);
}
CamStatus FakeCamera::set_acquisition_mode(AcquisitionMode v) {
  return write("set_acquisition_mode", &FakeSettings::acquisition_mode, v);
}
CamResult<bool> FakeCamera::chunk_mode_active() { return read("chunk_mode_active", &FakeSettings::chunk_mode_active); }
CamStatus FakeCamera::set_chunk_mode_active(bool v) {
  return write("set_chunk_mode_active", &FakeSettings::chunk_mode_active, v);
}
CamResult<ChunkSelector> FakeCamera::chunk_selector() { return read("chunk_selector", &FakeSettings::chunk_selector); }
CamStatus FakeCamera::set_chunk_selector(ChunkSelector v) {
  return write("set_chunk_selector", &FakeSettings::chunk_selector, v);
}
CamResult<bool> FakeCamera::chunk_enable() { return read("chunk_enable", &FakeSettings::chunk_enable); }
CamStatus FakeCamera::set_chunk_enable(bool v) { return write("set_chunk_enable", &FakeSettings::chunk_enable, v); }

// The call is recorded and a planned failure consumed before the flag is set, so a failed start
// leaves acquisition off. Frames pushed before the start stay queued and become deliverable now.
CamStatus FakeCamera::acquisition_start() {
  {
    std::lock_guard lk(s_->m_);
    s_->calls_.push_back("acquisition_start");
    if (auto e = s_->take_failure_locked("acquisition_start")) return q2::Err(std::move(*e));
    s_->acquiring_ = true;
  }
  s_->cv_.notify_all();
  return {};
}

// Stopping keeps the queued items; they are delivered once acquisition starts again.
CamStatus FakeCamera::acquisition_stop() {
  std::lock_guard lk(s_->m_);
  s_->calls_.push_back("acquisition_stop");
  if (auto e = s_->take_failure_locked("acquisition_stop")) return q2::Err(std::move(*e));
  s_->acquiring_ = false;
  return {};
}

namespace {

// The camera's error for frames asked outside an acquisition.
CameraError not_started() { return CameraError("expected stream grabber"); }

}  // namespace

// A planned failure is checked before the acquisition flag, so it is consumed even while
// acquisition is off. The wait ends on an item, on a stop, or at the timeout; a timeout of 0
// checks once and gives Timeout on an empty queue. An error item is removed and returned as this
// call's error. next_frame neither records a call nor counts a poll.
CamResult<CameraFrame> FakeCamera::next_frame(std::optional<uint32_t> timeout_ms) {
  std::unique_lock lk(s_->m_);
  if (auto e = s_->take_failure_locked("next_frame")) return q2::Err(std::move(*e));
  if (!s_->acquiring_) return q2::Err(not_started());
  auto ready = [&] { return !s_->acquiring_ || !s_->items_.empty(); };
  if (timeout_ms) {
    s_->cv_.wait_for(lk, std::chrono::milliseconds(*timeout_ms), ready);
  } else {
    s_->cv_.wait(lk, ready);
  }
  if (!s_->acquiring_) return q2::Err(not_started());
  if (s_->items_.empty()) return q2::Err(CameraError(CameraErrorKind::Timeout{}));
  auto item = std::move(s_->items_.front());
  s_->items_.pop_front();
  if (item.index() == 0) return std::move(std::get<0>(item));
  return q2::Err(std::move(std::get<1>(item)));
}

// Every stream shares the camera's one queue, so several streams and next_frame compete for the
// same items.
std::unique_ptr<FrameStream> FakeCamera::frames() { return std::make_unique<FakeFrameStream>(s_, std::nullopt); }

std::unique_ptr<FrameStream> FakeCamera::frames_limited(size_t max_frames) {
  return std::make_unique<FakeFrameStream>(s_, max_frames);
}

// The limit check comes before the lock, so an exhausted or zero-limit stream answers StreamEnd
// without counting a poll or consuming a planned failure. Only frames advance count_, not errors.
// One waker slot is kept, so when two streams find the queue empty, the later poll's waker
// replaces the earlier one.
FramePoll FakeFrameStream::poll(const q2::Waker& waker) {
  if (limit_ && count_ >= *limit_) return StreamEnd{};
  std::lock_guard lk(s_->m_);
  ++s_->polls_;
  if (auto e = s_->take_failure_locked("poll")) return std::move(*e);
  if (!s_->acquiring_) return not_started();
  if (s_->items_.empty()) {
    s_->waker_ = waker;
    return NotReady{};
  }
  auto item = std::move(s_->items_.front());
  s_->items_.pop_front();
  if (item.index() == 1) return std::move(std::get<1>(item));
  ++count_;
  return std::move(std::get<0>(item));
}

CamResult<std::vector<std::unique_ptr<CameraInfo>>> FakeCameraModule::camera_infos() {
  std::vector<std::unique_ptr<CameraInfo>> out;
  for (const auto& c : cameras_) out.push_back(std::make_unique<FakeCameraInfo>(c->spec()));
  return out;
}

// The first state whose spec name matches wins. Each call makes a new FakeCamera over that shared
// state, so two cameras opened by one name see the same queue and settings.
CamResult<std::unique_ptr<Camera>> FakeCameraModule::camera(std::string_view name) {
  for (const auto& c : cameras_)
    if (c->spec().name == name) return std::unique_ptr<Camera>(std::make_unique<FakeCamera>(c));
  return q2::Err(CameraError("no camera named " + std::string(name)));
}

}  // namespace camera::testing
