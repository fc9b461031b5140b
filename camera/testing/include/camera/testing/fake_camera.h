#pragma once
// A fake camera for tests of the components that use the camera interface.
//
//   auto state = std::make_shared<camera::testing::FakeCameraState>();
//   std::unique_ptr<camera::Camera> cam = std::make_unique<camera::testing::FakeCamera>(state);
//   cam->acquisition_start();
//   auto stream = cam->frames();
//   state->push_test_frame();          // any thread; wakes a waiting poll
//   state->fail_next("set_gain", CameraErrorKind("refused"));
//   state->settings().gain; state->calls();
//
// The state is shared by the camera, its streams and the test, and is safe to
// use from any thread (the camera itself is used on one thread, as the real
// one is).
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "camera/camera.h"

namespace camera::testing {

struct FakeCameraSpec {
  std::string name = "Fake-0001";
  std::string serial = "0001";
  std::string model = "FakeCam";
  std::string vendor = "Quillet";
  uint32_t sensor_width = 640;
  uint32_t sensor_height = 480;
};

// The feature values the fake camera holds; the getters read them, the
// setters write them (values outside a range are refused).
struct FakeSettings {
  FrameROI roi;  // whole sensor unless changed
  PixelFormat pixel_format = PixelFormat::MONO8;
  std::vector<PixelFormat> possible_pixel_formats = {PixelFormat::MONO8};
  double exposure_time = 10000.0;
  std::pair<double, double> exposure_time_range{10.0, 1000000.0};
  AutoMode exposure_auto = AutoMode::Off;
  double gain = 0.0;
  std::pair<double, double> gain_range{0.0, 24.0};
  AutoMode gain_auto = AutoMode::Off;
  TriggerMode trigger_mode = TriggerMode::Off;
  TriggerSelector trigger_selector = TriggerSelector::FrameStart;
  AcquisitionMode acquisition_mode = AcquisitionMode::Continuous;
  bool chunk_mode_active = false;
  ChunkSelector chunk_selector = ChunkSelector::Image;
  bool chunk_enable = false;
};

class FakeCameraState {
 public:
  explicit FakeCameraState(FakeCameraSpec spec = {});

  const FakeCameraSpec& spec() const { return spec_; }

  // Frames and errors in delivery order. Frames are delivered only while
  // acquisition runs (as with a real camera, they wait until then).
  void push_frame(CameraFrame f);
  void push_error(CameraError e);
  // Pushes make_frame(sensor size, MONO8) numbered by the fake's own counter
  // (from 0); returns the number.
  uint64_t push_test_frame();
  size_t queued() const;

  FakeSettings settings() const;
  void set_settings(FakeSettings s);
  bool acquiring() const;

  // The next call of operation `op` ("set_gain", "gain", "acquisition_start",
  // "next_frame", "poll", ...) fails with `kind` and changes nothing.
  void fail_next(std::string op, CameraErrorKind kind);
  // The operations called so far, in order: "set_gain(3)",
  // "set_exposure_auto(Continuous)", "acquisition_start", ...
  // (getters and polls are not recorded).
  std::vector<std::string> calls() const;
  // Number of stream polls answered so far.
  size_t polls() const;

 private:
  friend class FakeCamera;
  friend class FakeFrameStream;
  using Item = std::variant<CameraFrame, CameraError>;

  void push(Item item);
  // A planned failure of `op`, if any (consumed). Lock held.
  std::optional<CameraError> take_failure_locked(const std::string& op);
  template <class T, class F>
  CamResult<T> get(const char* op, F read);
  template <class F>
  CamStatus set(const char* op, std::string call, F write);

  const FakeCameraSpec spec_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  FakeSettings settings_;
  bool acquiring_ = false;
  uint64_t next_test_frame_ = 0;
  std::multimap<std::string, CameraErrorKind> failures_;
  std::vector<std::string> calls_;
  size_t polls_ = 0;
  q2::Waker waker_;  // of the last poll that found nothing
};

class FakeCameraInfo : public CameraInfo {
 public:
  explicit FakeCameraInfo(FakeCameraSpec spec) : spec_(std::move(spec)) {}
  std::string_view name() const override { return spec_.name; }
  std::string_view serial() const override { return spec_.serial; }
  std::string_view model() const override { return spec_.model; }
  std::string_view vendor() const override { return spec_.vendor; }

 private:
  FakeCameraSpec spec_;
};

class FakeCamera : public Camera {
 public:
  explicit FakeCamera(std::shared_ptr<FakeCameraState> state) : s_(std::move(state)) {}

  std::string_view name() const override { return s_->spec_.name; }
  std::string_view serial() const override { return s_->spec_.serial; }
  std::string_view model() const override { return s_->spec_.model; }
  std::string_view vendor() const override { return s_->spec_.vendor; }

  CamResult<std::pair<uint32_t, uint32_t>> sensor_size() override;
  CamResult<FrameROI> roi() override;
  CamStatus set_roi(const FrameROI& roi) override;
  CamResult<PixelFormat> pixel_format() override;
  CamResult<std::vector<PixelFormat>> possible_pixel_formats() override;
  CamStatus set_pixel_format(PixelFormat f) override;
  CamResult<double> exposure_time() override;
  CamResult<std::pair<double, double>> exposure_time_range() override;
  CamStatus set_exposure_time(double us) override;
  CamResult<AutoMode> exposure_auto() override;
  CamStatus set_exposure_auto(AutoMode m) override;
  CamResult<double> gain() override;
  CamResult<std::pair<double, double>> gain_range() override;
  CamStatus set_gain(double db) override;
  CamResult<AutoMode> gain_auto() override;
  CamStatus set_gain_auto(AutoMode m) override;
  CamResult<TriggerMode> trigger_mode() override;
  CamStatus set_trigger_mode(TriggerMode m) override;
  CamResult<TriggerSelector> trigger_selector() override;
  CamStatus set_trigger_selector(TriggerSelector s) override;
  CamResult<AcquisitionMode> acquisition_mode() override;
  CamStatus set_acquisition_mode(AcquisitionMode m) override;
  CamResult<bool> chunk_mode_active() override;
  CamStatus set_chunk_mode_active(bool on) override;
  CamResult<ChunkSelector> chunk_selector() override;
  CamStatus set_chunk_selector(ChunkSelector s) override;
  CamResult<bool> chunk_enable() override;
  CamStatus set_chunk_enable(bool on) override;
  CamStatus acquisition_start() override;
  CamStatus acquisition_stop() override;
  CamResult<CameraFrame> next_frame(std::optional<uint32_t> timeout_ms) override;
  std::unique_ptr<FrameStream> frames() override;
  std::unique_ptr<FrameStream> frames_limited(size_t max_frames) override;

 private:
  template <class T>
  CamResult<T> read(const char* op, T FakeSettings::*field);
  template <class T>
  CamStatus write(const char* op, T FakeSettings::*field, T value);
  CamStatus write_ranged(const char* op, double FakeSettings::*field, std::pair<double, double> FakeSettings::*range,
                         double value);

  std::shared_ptr<FakeCameraState> s_;
};

// The stream of a FakeCamera: answers queued items in order, NotReady when
// there is none (the next push wakes the waker of that poll), StreamEnd after
// its limit.
class FakeFrameStream : public FrameStream {
 public:
  FakeFrameStream(std::shared_ptr<FakeCameraState> state, std::optional<size_t> limit)
      : s_(std::move(state)), limit_(limit) {}
  FramePoll poll(const q2::Waker& waker) override;

 private:
  std::shared_ptr<FakeCameraState> s_;
  std::optional<size_t> limit_;
  size_t count_ = 0;
};

// A module over a fixed list of fake cameras.
class FakeCameraModule : public CameraModule {
 public:
  explicit FakeCameraModule(std::vector<std::shared_ptr<FakeCameraState>> cameras, std::string name = "fake")
      : cameras_(std::move(cameras)), name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  CamResult<std::vector<std::unique_ptr<CameraInfo>>> camera_infos() override;
  // Msg "no camera named <name>" for an unknown name.
  CamResult<std::unique_ptr<Camera>> camera(std::string_view name) override;

 private:
  std::vector<std::shared_ptr<FakeCameraState>> cameras_;
  std::string name_;
};

}  // namespace camera::testing
