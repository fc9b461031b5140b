// The frame stream: bounded streams, the readiness thread and its wakes,
// and streaming many frames while polling only when woken.
#include <dirent.h>
#include <gtest/gtest.h>

#include <utility>  // before any Boost.Asio header

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <variant>

#include "../readiness/wake_probe.h"
#include "backend_fixture.h"
#include "camera-emulator/stream_grabber.h"
#include "common/log.h"
#include "common/wake_signal.h"

namespace camera_pylon::testing {
namespace {

using readiness::testing::WakeProbe;

// Counts entries of /proc/self/task, skipping the "." and ".." entries, to get the process's
// current thread count.
size_t thread_count() {
  size_t n = 0;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// Any alternative that is not a frame, NotReady or StreamEnd is read as a CameraError.
std::string describe(const camera::FramePoll& p) {
  if (std::holds_alternative<camera::CameraFrame>(p)) return "frame";
  if (std::holds_alternative<camera::NotReady>(p)) return "not ready";
  if (std::holds_alternative<camera::StreamEnd>(p)) return "end";
  return "error: " + std::get<camera::CameraError>(p).display();
}

// Polls until the stream answers something other than NotReady, polling
// again only after a wake; nullopt when no wake came within 30 s.
std::optional<camera::FramePoll> poll_when_woken(camera::FrameStream& s, WakeProbe& probe, int& wakes_seen) {
  // wakes_seen carries over between calls. A wake that arrives after a poll but before the wait
  // already counts, so it is not lost.
  for (;;) {
    camera::FramePoll p = s.poll(probe.waker());
    if (!std::holds_alternative<camera::NotReady>(p)) return p;
    // Waits for one more wake than already seen; returns nullopt after 30 s without one.
    if (!probe.wait_for(wakes_seen + 1)) return std::nullopt;
    wakes_seen = probe.wakes();
  }
}

// The camera waits for a software trigger: no frame until the test fires one.
void use_software_trigger(BackendTest&, camera::Camera& cam, camemu::Device& d) {
  ASSERT_TRUE(cam.set_trigger_mode(camera::TriggerMode::On).ok());
  // TriggerSource is set on the emulated node directly, going around the binding.
  dynamic_cast<camemu::EnumerationNode&>(*d.node_map().get_node("TriggerSource")).set_value("Software");
}
void fire(camemu::Device& d) {
  dynamic_cast<camemu::CommandNode&>(*d.node_map().get_node("TriggerSoftware")).execute();
}

TEST_F(BackendTest, BoundedStreamsEndAfterTheirCount) {
  camera::Camera& cam = open();
  // A limit of zero ends at the first poll, before acquisition has started.
  EXPECT_EQ(describe(cam.frames_limited(0)->poll(q2::Waker())), "end");  // the camera is not even started
  // An unlimited stream on a camera not acquiring reports an error, not an end.
  EXPECT_EQ(describe(cam.frames()->poll(q2::Waker())), "error: expected stream grabber");
  ok(cam.acquisition_start());
  WakeProbe probe;
  int wakes = 0;
  for (size_t limit : {2u, 3u}) {
    auto stream = cam.frames_limited(limit);
    for (size_t i = 0; i < limit; ++i) {
      auto p = poll_when_woken(*stream, probe, wakes);
      ASSERT_TRUE(p.has_value()) << "stalled";
      EXPECT_EQ(describe(*p), "frame");
    }
    // End is repeated on every further poll.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(describe(stream->poll(probe.waker())), "end");
    ok(cam.acquisition_stop());
    // A finished bounded stream answers end without asking the stopped camera.
    EXPECT_EQ(describe(stream->poll(probe.waker())), "end");  // without touching the stopped camera
    // Restarted so the stream for the next limit has frames.
    ok(cam.acquisition_start());
  }
}

TEST_F(BackendTest, OneReadinessThreadServesEveryStreamOfACamera) {
  camera::Camera& cam = open();
  use_software_trigger(*this, cam, device());
  ok(cam.acquisition_start());
  const size_t before = thread_count();
  auto first = cam.frames(), second = cam.frames();
  WakeProbe probe;
  // The first NotReady poll starts the readiness thread, which adds one thread.
  EXPECT_EQ(describe(first->poll(probe.waker())), "not ready");
  EXPECT_EQ(thread_count(), before + 1);
  EXPECT_EQ(describe(first->poll(probe.waker())), "not ready");
  EXPECT_EQ(describe(second->poll(probe.waker())), "not ready");
  // Further polls from either stream reuse the same thread.
  EXPECT_EQ(thread_count(), before + 1);
  // No trigger yet, so no request has been woken.
  EXPECT_EQ(probe.wakes(), 0);
  fire(device());
  ASSERT_TRUE(probe.wait_for(1));
  // Either stream can take the triggered frame; here the second one does.
  EXPECT_EQ(describe(second->poll(probe.waker())), "frame");
  // Stopping ends the thread; its open requests are woken and find the stream stopped.
  ok(cam.acquisition_stop());
  // Stopping acquisition ends the thread, bringing the count back to the earlier figure.
  EXPECT_EQ(thread_count(), before);
  EXPECT_TRUE(probe.wait_for(3));
  // After the stop, the first stream gets the same error as a camera that was never started.
  EXPECT_EQ(describe(first->poll(probe.waker())), "error: expected stream grabber");
}

TEST_F(BackendTest, ReadinessThreadEndsWhenTheCameraIsReleased) {
  camera::Camera& cam = open();
  use_software_trigger(*this, cam, device());
  ok(cam.acquisition_start());
  const size_t before = thread_count();
  auto stream = cam.frames();
  WakeProbe probe;
  EXPECT_EQ(describe(stream->poll(probe.waker())), "not ready");
  EXPECT_EQ(thread_count(), before + 1);
  // Dropping the camera handle keeps acquisition running because the stream shares its state.
  camera.reset();  // the stream keeps the camera state alive and working
  fire(device());
  ASSERT_TRUE(probe.wait_for(1));
  EXPECT_EQ(describe(stream->poll(probe.waker())), "frame");
  // Only one trigger was fired, so the next poll is NotReady and registers a request.
  EXPECT_EQ(describe(stream->poll(probe.waker())), "not ready");
  stream.reset();  // last holder: acquisition stops, the thread ends, the open request is woken
  EXPECT_EQ(thread_count(), before);
  EXPECT_TRUE(probe.wait_for(2));
  // The device itself stopped acquiring once the stream was released.
  EXPECT_FALSE(device().stats().acquiring);
}

TEST_F(BackendTest, AnErrorDoesNotEndTheStream) {
  // "fail_every=2" makes the emulator fail frames periodically, so errors and frames alternate.
  use_devices("fail_every=2");
  q2::log::Capture log("ci2_pylon=error");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  auto stream = cam.frames();
  WakeProbe probe;
  int wakes = 0, frames = 0, failures = 0;
  while (frames < 10) {
    auto p = poll_when_woken(*stream, probe, wakes);
    ASSERT_TRUE(p.has_value()) << "stalled";
    const std::string d = describe(*p);
    if (d == "frame")
      ++frames;
    else if (d == "error: SingleFrameError")
      ++failures;
    else
      FAIL() << d;
  }
  // With every second frame failing, ten good frames come with at least nine failures between
  // them.
  EXPECT_GE(failures, 9);
}

// Many frames, polling only when woken: a lost wake-up stalls the stream
// and fails the test.
TEST_F(BackendTest, StreamsTenThousandFramesPollingOnlyWhenWoken) {
  // Small frames keep ten thousand of them quick.
  use_devices("fps=0,width=64,height=32,scene=ramp");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  auto stream = cam.frames();
  WakeProbe probe;
  int wakes = 0;
  constexpr uint64_t kFrames = 10000;
  std::optional<uint64_t> first_block;
  for (uint64_t n = 0; n < kFrames; ++n) {
    auto p = poll_when_woken(*stream, probe, wakes);
    ASSERT_TRUE(p.has_value()) << "no wake-up after frame " << n;
    auto* f = std::get_if<camera::CameraFrame>(&*p);
    ASSERT_NE(f, nullptr) << describe(*p);
    // host_frame_number counts from zero for this stream, one per delivered frame.
    ASSERT_EQ(f->host_frame_number, n);
    if (!first_block) first_block = f->block_id;
    // Block ids run on from the first one seen, so a lost or repeated frame breaks the run.
    ASSERT_EQ(*f->block_id, *first_block + n);  // none lost, none twice
  }
  EXPECT_GT(wakes, 0);
  // Ten thousand frames pass through only ten registered buffers, so buffers are queued again
  // instead of registered per frame.
  EXPECT_EQ(device().stats().buffers_registered, 10u);
}

TEST_F(BackendTest, EventLoopTaskStreamsWithAWakeSignal) {
  use_devices("fps=2000,width=64,height=32");
  camera::Camera& cam = open();
  ok(cam.acquisition_start());
  boost::asio::io_context io;
  constexpr uint64_t kFrames = 500;
  uint64_t got = 0;
  bool failed = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto stream = cam.frames();
        // The WakeSignal is tied to the coroutine's executor, so waking it resumes the coroutine
        // on this io_context.
        q2::WakeSignal wake(co_await boost::asio::this_coro::executor);
        while (got < kFrames) {
          camera::FramePoll p = stream->poll(wake.waker());
          if (auto* f = std::get_if<camera::CameraFrame>(&p)) {
            // failed records any frame numbering out of sequence; got advances either way.
            failed |= f->host_frame_number != got++;
          } else if (std::holds_alternative<camera::NotReady>(p)) {
            // The coroutine suspends until the waker fires. A lost wake leaves it stuck until
            // run_for ends, and got falls short.
            co_await wake.async_wait(boost::asio::use_awaitable);
          } else {
            ADD_FAILURE() << describe(p);
            co_return;
          }
        }
      },
      boost::asio::detached);
  // The 60 s bound keeps a stalled coroutine from hanging the test.
  io.run_for(std::chrono::seconds(60));
  EXPECT_EQ(got, kFrames);
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace camera_pylon::testing
