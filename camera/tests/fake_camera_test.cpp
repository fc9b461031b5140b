/*
 * Tests the fake camera: frame delivery and its limits, waking a polling coroutine from another
 * thread, setter recording and refusal, module lookup, and the test frame layout. Each fixture
 * test starts on a fresh state and camera.
 */
#include <utility>  // before Boost.Asio

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

#include "camera/testing/fake_camera.h"
#include "camera/testing/test_frames.h"
#include "common/wake_signal.h"

namespace {

using namespace camera;
using namespace camera::testing;

struct Fixture : ::testing::Test {
  std::shared_ptr<FakeCameraState> state = std::make_shared<FakeCameraState>();
  std::unique_ptr<Camera> cam = std::make_unique<FakeCamera>(state);
};

using FakeStream = Fixture;
using FakeFeatures = Fixture;

// A zero limit ends the stream before the state is touched, so polls() stays 0. With limit 3 and
// four frames pushed, the fourth stays queued behind three StreamEnd answers.
TEST_F(FakeStream, LimitedStreamEndsWithoutTouchingTheCamera) {
  ASSERT_TRUE(cam->acquisition_start().ok());
  auto zero = cam->frames_limited(0);
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(zero->poll(q2::Waker())));
  EXPECT_EQ(state->polls(), 0u);

  auto three = cam->frames_limited(3);
  for (int i = 0; i < 4; ++i) state->push_test_frame();
  for (uint64_t i = 0; i < 3; ++i) {
    auto p = three->poll(q2::Waker());
    ASSERT_TRUE(std::holds_alternative<CameraFrame>(p));
    EXPECT_EQ(std::get<CameraFrame>(p).host_frame_number, i);
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::holds_alternative<StreamEnd>(three->poll(q2::Waker())));
  EXPECT_EQ(state->queued(), 1u);
}

// The error sits between two frames and comes out in order without ending the stream; the empty
// queue then answers NotReady.
TEST_F(FakeStream, ErrorDoesNotEndTheStream) {
  ASSERT_TRUE(cam->acquisition_start().ok());
  auto s = cam->frames();
  state->push_test_frame();
  state->push_error(CameraError(CameraErrorKind::SingleFrameError{}));
  state->push_test_frame();
  EXPECT_TRUE(std::holds_alternative<CameraFrame>(s->poll(q2::Waker())));
  auto e = s->poll(q2::Waker());
  ASSERT_TRUE(std::holds_alternative<CameraError>(e));
  EXPECT_TRUE(std::get<CameraError>(e).kind().is<CameraErrorKind::SingleFrameError>());
  EXPECT_EQ(std::get<CameraFrame>(s->poll(q2::Waker())).host_frame_number, 1u);
  EXPECT_TRUE(std::holds_alternative<NotReady>(s->poll(q2::Waker())));
}

// Before the start, both next_frame and a poll give the not-started message. After it, a zero
// timeout on an empty queue gives Timeout and a blocking call returns frame 0.
TEST_F(FakeStream, FramesOnlyWhileAcquiring) {
  EXPECT_EQ(cam->next_frame(0).error().display(), "expected stream grabber");
  auto p = cam->frames()->poll(q2::Waker());
  ASSERT_TRUE(std::holds_alternative<CameraError>(p));
  EXPECT_EQ(std::get<CameraError>(p).display(), "expected stream grabber");
  ASSERT_TRUE(cam->acquisition_start().ok());
  EXPECT_EQ(cam->next_frame(0).error().kind().tag(), CameraErrorKind::Tag::Timeout);
  state->push_test_frame();
  EXPECT_EQ(cam->next_frame(std::nullopt)->host_frame_number, 0u);
}

// The event-loop task polls; another thread delivers frames and wakes it.
TEST_F(FakeStream, EventLoopTaskIsWokenFromAnotherThread) {
  ASSERT_TRUE(cam->acquisition_start().ok());
  boost::asio::io_context io;
  std::vector<uint64_t> got;
  constexpr int kFrames = 50;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto stream = cam->frames();
        // This signal's waker is handed to each poll, so a push from the producer thread resumes
        // the coroutine waiting below.
        q2::WakeSignal wake(co_await boost::asio::this_coro::executor);
        while (got.size() < kFrames) {
          FramePoll p = stream->poll(wake.waker());
          if (auto* f = std::get_if<CameraFrame>(&p)) {
            got.push_back(f->host_frame_number);
          } else if (std::holds_alternative<NotReady>(p)) {
            co_await wake.async_wait(boost::asio::use_awaitable);
          } else {
            ADD_FAILURE() << "unexpected poll answer";
            co_return;
          }
        }
      },
      boost::asio::detached);
  // Yielding every seventh frame lets polls interleave with pushes, so both the NotReady-then-wake
  // path and the already-queued path run.
  std::thread producer([&] {
    for (int i = 0; i < kFrames; ++i) {
      state->push_test_frame();
      if (i % 7 == 0) std::this_thread::yield();
    }
  });
  // run returns once the coroutine has received all frames and finished; the frames must arrive in
  // push order, 0 to 49.
  io.run();
  producer.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
}

// The gain range is 0 to 24, so 99 is refused but still recorded. Each fail_next entry fails one
// call only, so the repeated set_trigger_mode and the second gain read succeed, and the gain is
// still 3.
TEST_F(FakeFeatures, SettersRecordAndRefuse) {
  ASSERT_TRUE(cam->set_gain(3.0).ok());
  ASSERT_TRUE(cam->set_gain_auto(AutoMode::Continuous).ok());
  EXPECT_FALSE(cam->set_gain(99.0).ok());
  state->fail_next("set_trigger_mode", CameraErrorKind("refused"));
  EXPECT_EQ(cam->set_trigger_mode(TriggerMode::On).error().display(), "refused");
  ASSERT_TRUE(cam->set_trigger_mode(TriggerMode::On).ok());
  state->fail_next("gain", CameraErrorKind("cannot read"));
  EXPECT_FALSE(cam->gain().ok());
  EXPECT_EQ(*cam->gain(), 3.0);
  EXPECT_EQ(state->settings().gain_auto, AutoMode::Continuous);
  EXPECT_EQ(*cam->trigger_mode(), TriggerMode::On);
  EXPECT_EQ(state->calls(), (std::vector<std::string>{"set_gain(3)", "set_gain_auto(Continuous)", "set_gain(99)",
                                                      "set_trigger_mode(On)", "set_trigger_mode(On)"}));
}

TEST(FakeModule, ListsAndOpens) {
  FakeCameraSpec a, b;
  b.name = "Fake-0002";
  b.serial = "0002";
  FakeCameraModule module({std::make_shared<FakeCameraState>(a), std::make_shared<FakeCameraState>(b)});
  auto infos = module.camera_infos();
  ASSERT_TRUE(infos.ok());
  ASSERT_EQ(infos->size(), 2u);
  EXPECT_EQ((*infos)[1]->serial(), "0002");
  // Lookup by name finds the second camera; an unknown name and an empty module are checked as
  // well.
  auto cam = module.camera("Fake-0002");
  ASSERT_TRUE(cam.ok());
  EXPECT_EQ((*cam)->name(), "Fake-0002");
  EXPECT_EQ(module.camera("nope").error().display(), "no camera named nope");
  EXPECT_TRUE(FakeCameraModule({}).camera_infos()->empty());
}

// Width 3, height 2 and stride 5 give 10 bytes. Index 3 is the first padding byte of row 0, and
// index 7 is pixel 2 of row 1.
TEST(TestFrames, PaddingAndPattern) {
  auto f = make_frame(3, 2, PixelFormat::MONO8, 5, 1);
  ASSERT_EQ(f.image_data.size(), 10u);
  EXPECT_EQ(f.image_data[3], kPaddingByte);
  EXPECT_EQ(f.image_data[5 + 2], pattern_value(2, 1, 1));
}

}  // namespace
