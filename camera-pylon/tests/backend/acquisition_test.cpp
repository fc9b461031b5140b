// Starting and stopping acquisition, and single frames, checked against the
// emulated device's call log and statistics.
#include <gtest/gtest.h>

#include <chrono>

#include "backend_fixture.h"
#include "camera-emulator/scene.h"
#include "camera-emulator/stream_grabber.h"
#include "common/log.h"

namespace camera_pylon::testing {
namespace {

// The device log expected from a start with ten buffers of payload bytes each: grabber open,
// buffer limits, prepare, ten registrations, then the start command. For example, payload 307200
// (640x480) gives 15 entries.
std::vector<std::string> start_calls(int64_t payload) {
  std::vector<std::string> c = {"grabber.open", "set MaxNumBuffer 10", "set MaxBufferSize " + std::to_string(payload),
                                "grabber.prepare_grab"};
  for (int i = 0; i < 10; ++i) c.push_back("grabber.register_buffer " + std::to_string(payload));
  c.push_back("execute AcquisitionStart");
  return c;
}

// The log expected when a started camera stops, undoing the start: the stop command, then cancel,
// ten deregistrations, finish and close, 13 entries in all.
std::vector<std::string> stop_calls() {
  std::vector<std::string> c = {"execute AcquisitionStop", "grabber.cancel_grab"};
  for (int i = 0; i < 10; ++i) c.push_back("grabber.deregister_buffer");
  c.push_back("grabber.finish_grab");
  c.push_back("grabber.close");
  return c;
}

bool is_ramp(const camera::CameraFrame& f) {
  // A size other than stride times height fails at once, before any pixel is read; 640x480 with
  // stride 640 needs exactly 307200 bytes.
  if (f.image_data.size() != size_t(f.stride) * f.height()) return false;
  for (uint32_t y = 0; y < f.height(); ++y)
    for (uint32_t x = 0; x < f.width(); ++x)
      if (f.image_data[size_t(y) * f.stride + x] != camemu::ramp_value(x, y, *f.block_id)) return false;
  return true;
}

TEST_F(BackendTest, StartRegistersAndQueuesTenBuffersAndStopTakesThemBack) {
  camera::Camera& cam = open();
  // Drops the entries left by opening, so only the start's calls are compared.
  calls();
  ok(cam.acquisition_start());
  EXPECT_EQ(calls(), start_calls(640 * 480));
  camemu::DeviceStats st = device().stats();
  EXPECT_TRUE(st.acquiring);
  EXPECT_EQ(st.buffers_registered, 10u);
  EXPECT_EQ(st.registrations, 10u);
  // Queue calls are checked only as a lower bound.
  EXPECT_GE(st.queue_calls, 10u);

  const uint64_t first = ok(cam.next_frame(std::nullopt)).host_frame_number;
  ok(cam.acquisition_stop());
  EXPECT_EQ(calls(), stop_calls());
  st = device().stats();
  EXPECT_FALSE(st.acquiring);
  EXPECT_FALSE(st.grabber_open);
  EXPECT_EQ(st.buffers_registered, 0u);
  EXPECT_EQ(st.results_pending, 0u);
  // After a stop there is no grabber, so a frame request is refused.
  EXPECT_EQ(error_text(cam.next_frame(0)), "expected stream grabber");

  ok(cam.acquisition_stop());  // not started: the device is not touched
  EXPECT_TRUE(calls().empty());

  ok(cam.acquisition_start());  // again: the frame counter goes on
  // Numbering belongs to the camera, not the acquisition: the first frame after a restart is one
  // more than the last frame before it.
  EXPECT_EQ(ok(cam.next_frame(std::nullopt)).host_frame_number, first + 1);
}

TEST_F(BackendTest, NextFrameBeforeStartAndTimeouts) {
  camera::Camera& cam = open();
  EXPECT_EQ(error_text(cam.next_frame(0)), "expected stream grabber");
  ok(cam.set_trigger_mode(camera::TriggerMode::On));  // waits for a trigger on a line that never fires
  ok(cam.acquisition_start());
  // Both a zero and a nonzero limit must end in Timeout while no trigger arrives.
  for (std::optional<uint32_t> limit : {std::optional<uint32_t>(0), std::optional<uint32_t>(20)}) {
    auto r = cam.next_frame(limit);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().kind().is<camera::CameraErrorKind::Timeout>());
    EXPECT_EQ(r.error().display(), "Timeout");
  }
}

TEST_F(BackendTest, FramesAreCopiedAndLabelledAsMono8) {
  // Two emulated devices, separated by a semicolon: the default one, and a second with serial 2
  // that is opened below as Emulated-2.
  use_devices("scene=ramp;scene=ramp,serial=2,timestamps=off,width=64,height=32,filter=BayerRG");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  for (uint64_t n = 0; n < 3; ++n) {
    const auto before = std::chrono::system_clock::now();
    camera::CameraFrame f = ok(cam.next_frame(std::nullopt));
    EXPECT_EQ(f.host_frame_number, n);
    EXPECT_EQ(f.roi, (camera::FrameROI{0, 0, 640, 480}));
    EXPECT_EQ(f.stride, 640u);
    EXPECT_EQ(f.pixel_format, camera::PixelFormat::MONO8);
    ASSERT_TRUE(f.block_id.has_value());
    EXPECT_TRUE(is_ramp(f)) << "block " << *f.block_id;
    ASSERT_TRUE(f.device_timestamp.has_value());
    // The host timestamp is checked only against a one-second margin before the request.
    EXPECT_GE(f.host_timestamp, before - std::chrono::seconds(1));
  }
  auto colour = ok(module->camera("Emulated-2"));
  ok(colour->acquisition_start());
  camera::CameraFrame f = ok(colour->next_frame(std::nullopt));
  EXPECT_FALSE(f.device_timestamp.has_value());           // time stamp 0: none
  EXPECT_EQ(f.pixel_format, camera::PixelFormat::MONO8);  // whatever the camera sends
  EXPECT_TRUE(is_ramp(f));
}

TEST_F(BackendTest, FrameBuffersServeAgainOnceTheirFramesAreGone) {
  use_devices("scene=ramp");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  const uint8_t* memory = nullptr;
  {
    camera::CameraFrame f = ok(cam.next_frame(std::nullopt));
    memory = f.image_data.data();
  }
  camera::CameraFrame g = ok(cam.next_frame(std::nullopt));
  EXPECT_EQ(g.image_data.data(), memory);  // the first frame's buffer, filled anew
  EXPECT_TRUE(is_ramp(g)) << "block " << *g.block_id;
  camera::CameraFrame h = ok(cam.next_frame(std::nullopt));
  EXPECT_NE(h.image_data.data(), g.image_data.data());  // a frame still held keeps its own
  EXPECT_TRUE(is_ramp(h)) << "block " << *h.block_id;

  // Smaller frames after a new start: right whatever buffer they are in.
  ok(cam.acquisition_stop());
  // Binning is taken from the environment at the next start; here it halves each side to 320x240.
  setenv("STRIX_BIN_PIXELS", "2", 1);
  ok(cam.acquisition_start());
  for (int i = 0; i < 3; ++i) {
    camera::CameraFrame small = ok(cam.next_frame(std::nullopt));
    EXPECT_EQ(small.roi, (camera::FrameROI{0, 0, 320, 240}));
    EXPECT_TRUE(is_ramp(small)) << "block " << *small.block_id;
  }
  // Frames of the old size still held go after the size changed.
  g = camera::CameraFrame();
  h = camera::CameraFrame();
  camera::CameraFrame last = ok(cam.next_frame(std::nullopt));
  // The frame that follows those releases must still match the ramp at the new size.
  EXPECT_TRUE(is_ramp(last));
}

TEST_F(BackendTest, FailedGrabUsesUpItsNumberAndTheStreamGoesOn) {
  use_devices("fail_every=3");
  camera::Camera& cam = open();
  // Captures error-level messages from ci2_pylon for the check at the end.
  q2::log::Capture log("ci2_pylon=error");
  ok(cam.acquisition_start());
  std::optional<uint64_t> failed_number;
  uint64_t seen = 0, failures = 0;
  bool frame_after_failure = false;
  // More results than buffers: each buffer must come back to the device.
  for (int i = 0; i < 40; ++i) {
    auto r = cam.next_frame(std::nullopt);
    if (!r.ok()) {
      ASSERT_TRUE(r.error().kind().is<camera::CameraErrorKind::SingleFrameError>()) << r.error().debug();
      EXPECT_EQ(r.error().display(), "SingleFrameError");
      // A failed grab still uses up a host frame number, so the next success skips it.
      failed_number = seen++;
      ++failures;
      continue;
    }
    EXPECT_EQ(r->host_frame_number, seen++);
    EXPECT_NE(*r->block_id % 3, 0u);  // every third block failed
    // Records that a success came directly after a failure, which shows the stream went on.
    if (failed_number && r->host_frame_number == *failed_number + 1) frame_after_failure = true;
  }
  EXPECT_TRUE(frame_after_failure);
  // Forty results with every third block failing; at least 12 failures are required.
  EXPECT_GE(failures, 12u);
  ASSERT_FALSE(log.messages().empty());
  const std::string line = log.messages().front();
  // rfind at position 0 checks that the first message starts with this prefix.
  EXPECT_EQ(line.rfind("Failed grab: 0xE2000001 ", 0), 0u) << line;
}

TEST_F(BackendTest, UnmatchedGrabStatusIsAnErrorAndTheBufferGoesBack) {
  use_devices("cancel_every=2");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  uint64_t frames = 0, cancelled = 0;
  for (int i = 0; i < 40; ++i) {
    auto r = cam.next_frame(std::nullopt);
    if (r.ok()) {
      // Cancelled grabs give an error but no number, so successes are numbered 0, 1, 2 without
      // gaps.
      EXPECT_EQ(r->host_frame_number, frames++);  // cancelled grabs take no number
    } else {
      EXPECT_EQ(r.error().display(), "unmatched grab result Canceled");
      ++cancelled;
    }
  }
  // Each of the 40 calls must end as either a frame or a cancellation.
  EXPECT_EQ(frames + cancelled, 40u);
  EXPECT_GE(cancelled, 19u);
}

TEST_F(BackendTest, BinningIsWrittenBeforeThePayloadSizeIsRead) {
  setenv("STRIX_BIN_PIXELS", "2", 1);
  camera::Camera& cam = open();
  calls();
  q2::log::Capture log("ci2_pylon=info");
  ok(cam.acquisition_start());
  // The binning writes must come before the whole start sequence, whose buffer size is then
  // 320x240 = 76800 bytes.
  std::vector<std::string> expected = {"set BinningHorizontal 2", "set BinningVertical 2"};
  for (const std::string& c : start_calls(320 * 240)) expected.push_back(c);
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"using 2 pixel binning"});
  camera::CameraFrame f = ok(cam.next_frame(std::nullopt));
  EXPECT_EQ(f.roi, (camera::FrameROI{0, 0, 320, 240}));
  EXPECT_EQ(f.image_data.size(), 320u * 240u);
}

TEST_F(BackendTest, PacketResendFromTheEnvironment) {
  for (const auto& [value, on] : {std::pair{"2", "true"}, std::pair{"0", "false"}}) {
    setenv("STRIX_PYLON_ENABLE_RESEND", value, 1);
    camera::Camera& cam = open();
    q2::log::Capture log("pylon=debug,ci2_pylon=info");
    ok(cam.acquisition_start());
    // The first value written to the device during start is EnableResend: a value of 2 turns it
    // on, 0 turns it off.
    EXPECT_EQ(device().values_set().front(), std::string("EnableResend ") + on);
    std::vector<std::string> lines;
    for (const std::string& m : log.messages())
      if (m.find("EnableResend") != std::string::npos) lines.push_back(m);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string("setting boolean value EnableResend to ") + on,
                                               std::string("set EnableResend: ") + on}));
    // Resetting camera and module lets the next iteration open everything anew with the new value.
    camera.reset();
    module.reset();
  }
}

TEST_F(BackendTest, StartRefusals) {
  struct Case {
    const char* devices;
    const char* variable;
    const char* value;
    std::string error;
  };
  const Case cases[] = {
      {"default", "STRIX_BIN_PIXELS", "two",
       pylon_error("Msg(\"could not parse to bins: ParseIntError { kind: InvalidDigit }\")")},
      {"default", "STRIX_BIN_PIXELS", "\xc3", pylon_error("Msg(\"received not unicode env var\")")},
      {"default", "STRIX_PYLON_ENABLE_RESEND", "",
       pylon_error("Msg(\"could not parse to enable_resend: ParseIntError { kind: Empty }\")")},
      {"default", "STRIX_PYLON_ENABLE_RESEND", "\xff", pylon_error("Msg(\"received not unicode env var\")")},
      {"streams=0", nullptr, nullptr, pylon_error("Msg(\"The transport layer doesn\\'t support image streams\")")},
      {"missing=PayloadSize", nullptr, nullptr, pylon_error("NameNotFound")},
  };
  for (const Case& c : cases) {
    // The trace names the case in any failure; a null value prints as empty.
    SCOPED_TRACE(c.devices + std::string(" ") + (c.value ? c.value : ""));
    use_devices(c.devices);
    if (c.variable) setenv(c.variable, c.value, 1);
    camera::Camera& cam = open();
    // Wrapping the status in CamResult<q2::Unit> lets error_text render it.
    EXPECT_EQ(error_text(camera::CamResult<q2::Unit>(cam.acquisition_start())), c.error);
    // A refused start must not leave the grabber open, and frames stay refused afterwards.
    EXPECT_FALSE(device().stats().grabber_open);
    EXPECT_EQ(error_text(cam.next_frame(0)), "expected stream grabber");
    // Clearing the variable and the module keeps one case's setting from reaching the next case.
    if (c.variable) unsetenv(c.variable);
    camera.reset();
    module.reset();
  }
}

TEST_F(BackendTest, FailedStartHandsTheGrabberBackClean) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"refuse=MaxBufferSize", {"grabber.open", "set MaxNumBuffer 10", "grabber.close"}},
      {"refuse=AcquisitionStart",
       [] {
         std::vector<std::string> c = start_calls(640 * 480);
         c.pop_back();  // the refused command
         // After a refused start command, the teardown matches a stop without its command: cancel,
         // ten deregistrations, finish, close.
         c.push_back("grabber.cancel_grab");
         for (int i = 0; i < 10; ++i) c.push_back("grabber.deregister_buffer");
         c.push_back("grabber.finish_grab");
         c.push_back("grabber.close");
         return c;
       }()},
  };
  for (const auto& [devices, expected] : cases) {
    SCOPED_TRACE(devices);
    use_devices(devices);
    camera::Camera& cam = open();
    calls();
    ::testing::internal::CaptureStderr();
    // stderr is captured around the start so that the exception report stays out of the test
    // output.
    EXPECT_EQ(error_text(camera::CamResult<q2::Unit>(cam.acquisition_start())), pylon_error("PylonException"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls(), expected);
    const camemu::DeviceStats st = device().stats();
    EXPECT_FALSE(st.grabber_open);
    // Neither the grabber nor its grab preparation may outlast a failed start.
    EXPECT_FALSE(st.grab_prepared);
    EXPECT_EQ(st.buffers_registered, 0u);
    camera.reset();
    module.reset();
  }
}

TEST_F(BackendTest, ReleasingACameraWhileAcquiringStopsItCleanly) {
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  ok(cam.next_frame(std::nullopt));
  calls();
  camera.reset();  // the module keeps the SDK running
  EXPECT_TRUE(camemu::is_initialized());
  std::vector<std::string> expected = stop_calls();
  // The device's own close follows the whole stop sequence.
  expected.push_back("close");
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(device().stats().buffers_registered, 0u);
  camera::Camera& again = open();
  ok(again.acquisition_start());
  EXPECT_EQ(ok(again.next_frame(std::nullopt)).host_frame_number, 0u);  // a new camera counts anew
}

TEST_F(BackendTest, UnpluggedCameraGivesErrorsAndReleasesWithoutHarm) {
  use_devices("unplug_after=3,fps=200");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  ::testing::internal::CaptureStderr();
  bool other_error = false;
  // At most 20 requests with limit 5000 each. The loop ends at the first error that is not a
  // single-frame error, which the unplug should bring about.
  for (int i = 0; i < 20 && !other_error; ++i) {
    auto r = cam.next_frame(5000);
    other_error = !r.ok() && !r.error().kind().is<camera::CameraErrorKind::SingleFrameError>();
  }
  camera.reset();
  // Releasing camera and module after the unplug must complete without a crash.
  module.reset();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(other_error);
}

}  // namespace
}  // namespace camera_pylon::testing
