// The frame pump on a real event loop over the fake camera's stream.
#include "app/frames/frame_pump.h"

#include <gtest/gtest.h>

#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <numeric>

#include "camera/testing/fake_camera.h"
#include "common/log.h"

namespace {

using app::Msg;

class FramePump : public ::testing::Test {
 protected:
  void SetUp() override {
    cam_ = std::make_shared<camera::testing::FakeCameraState>(
        camera::testing::FakeCameraSpec{.sensor_width = 8, .sensor_height = 4});
    camera_ = std::make_unique<camera::testing::FakeCamera>(cam_);
    ASSERT_TRUE(camera_->acquisition_start().ok());
  }

  // Places the pump on the loop with a frame queue of `capacity` messages
  // and, when given, a bound in bytes.
  void start(size_t capacity = app::kFrameQueueCapacity, std::shared_ptr<q2::ByteBudget> bytes = nullptr) {
    auto [tx, rx] = q2::make_bounded<Msg>(capacity);
    rx_ = std::move(rx);
    boost::asio::co_spawn(ioc_, app::frame_stream_handler(camera_->frames(), {std::move(tx), std::move(bytes)}),
                          boost::asio::detached);
  }
  // Runs what is ready now; returns without waiting for more.
  void turn() {
    ioc_.restart();
    ioc_.poll();
  }
  // Frame numbers queued so far.
  std::vector<uint64_t> queued() {
    std::vector<uint64_t> out;
    q2::RecvStatus s;
    while (auto m = rx_.try_recv(&s)) out.push_back(std::get<Msg::Frame>(m->v).frame.host_frame_number);
    return out;
  }

  boost::asio::io_context ioc_;
  std::shared_ptr<camera::testing::FakeCameraState> cam_;
  std::unique_ptr<camera::Camera> camera_;
  q2::Receiver<Msg> rx_;
};

TEST_F(FramePump, ReadyFramesQueuedInOrderInOneTurn) {
  q2::log::Capture cap("tarsio=trace");
  for (int i = 0; i < 3; ++i) cam_->push_test_frame();
  start();
  turn();
  EXPECT_EQ(queued(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(cap.messages(),
            (std::vector<std::string>{"  got frame 0: 8x4", "  got frame 1: 8x4", "  got frame 2: 8x4"}));
  // A frame that comes later wakes the waiting pump.
  cam_->push_test_frame();
  turn();
  EXPECT_EQ(queued(), (std::vector<uint64_t>{3}));
}

TEST_F(FramePump, LogLinesPerCase) {
  struct Case {
    const char* name;
    const char* filter;
    size_t capacity;
    bool close_queue;
    std::vector<uint64_t> queued;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"failed grab skipped", "warn", 100, false, {0, 1, 2, 3, 4}, {"ignoring SingleFrameError"}},
      {"default filter: silent", "error", 100, false, {0, 1, 2, 3, 4}, {}},
      {"full queue: drops, one warning",
       "warn",
       2,
       false,
       {0, 1},
       {"ignoring SingleFrameError", "frame queue full: 1 frame(s) dropped"}},  // 2 and 3 and 4 dropped
      {"closed queue: silent drops", "warn", 100, true, {}, {"ignoring SingleFrameError"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    q2::log::Capture cap(c.filter);
    cam_->push_test_frame();
    cam_->push_test_frame();
    cam_->push_error(camera::CameraError(camera::CameraErrorKind::SingleFrameError{}));
    for (int i = 0; i < 3; ++i) cam_->push_test_frame();
    start(c.capacity);
    if (c.close_queue) rx_.close();
    turn();  // returns: the pump never waits for room
    EXPECT_EQ(cam_->queued(), 0u);
    EXPECT_EQ(queued(), c.queued);
    EXPECT_EQ(cap.messages(), c.lines);
  }
}

TEST_F(FramePump, DropsNotYetReportedAreReportedWhenThePumpEnds) {
  q2::log::Capture cap("warn");
  for (int i = 0; i < 5; ++i) cam_->push_test_frame();
  {
    auto [tx, rx] = q2::make_bounded<Msg>(2);
    boost::asio::io_context ioc;
    boost::asio::co_spawn(ioc, app::frame_stream_handler(camera_->frames(), {std::move(tx), nullptr}),
                          boost::asio::detached);
    ioc.poll();
    EXPECT_EQ(rx.size(), 2u);
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"frame queue full: 1 frame(s) dropped"});
  }  // the loop goes, the waiting pump with it
  EXPECT_EQ(cap.messages(),
            (std::vector<std::string>{"frame queue full: 1 frame(s) dropped", "frame queue full: 2 frame(s) dropped"}));
}

TEST_F(FramePump, LetsTheLoopRunBetweenBatchesOfReadyFrames) {
  constexpr uint64_t kReady = 5 * app::kFramesPerTurn + 3;
  for (uint64_t i = 0; i < kReady; ++i) cam_->push_test_frame();
  start();
  // Other work placed on the loop with the pump (an HTTP request, say)
  // runs once a batch is queued, not after every ready frame.
  std::vector<size_t> seen;
  std::function<void()> other_work = [&] {
    seen.push_back(rx_.size());
    if (seen.size() < 3) boost::asio::post(ioc_, other_work);
  };
  boost::asio::post(ioc_, other_work);
  turn();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_LE(seen[0], app::kFramesPerTurn);
  EXPECT_EQ(seen[1] - seen[0], app::kFramesPerTurn);
  EXPECT_EQ(seen[2] - seen[1], app::kFramesPerTurn);
  // Yielding loses no frame.
  std::vector<uint64_t> all(kReady);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(queued(), all);
}

TEST_F(FramePump, FramesBeyondTheByteBoundAreDroppedWithTheFullQueueWarning) {
  // The fake camera's frames are 8 x 4: 32 bytes.
  struct Case {
    const char* name;
    uint64_t bound;
    std::vector<uint64_t> queued;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"room for two", 80, {0, 1}, {"frame queue full: 1 frame(s) dropped"}},  // 2, 3, 4 dropped
      {"room for all", 160, {0, 1, 2, 3, 4}, {}},
      {"a frame larger than the bound passes alone", 10, {0}, {"frame queue full: 1 frame(s) dropped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    q2::log::Capture cap("warn");
    auto bytes = std::make_shared<q2::ByteBudget>(c.bound);
    for (int i = 0; i < 5; ++i) cam_->push_test_frame();
    start(app::kFrameQueueCapacity, bytes);
    turn();
    EXPECT_EQ(bytes->held(), 32 * c.queued.size());
    EXPECT_EQ(queued(), c.queued);
    EXPECT_EQ(cap.messages(), c.lines);
    // Taken (and released): the bound has room again.
    EXPECT_EQ(bytes->held(), 0u);
    const uint64_t next = cam_->push_test_frame();
    turn();
    EXPECT_EQ(queued(), std::vector<uint64_t>{next});
  }
}

TEST(FramePumpFatal, OtherStreamErrorEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    auto cam = std::make_shared<camera::testing::FakeCameraState>();
    camera::testing::FakeCamera camera(cam);
    (void)camera.acquisition_start();
    cam->push_error(camera::CameraError("camera unplugged"));
    boost::asio::io_context ioc;
    auto [tx, rx] = q2::make_bounded<Msg>(10);
    boost::asio::co_spawn(ioc, app::frame_stream_handler(camera.frames(), std::move(tx)), boost::asio::detached);
    ioc.run();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^ci2err: camera unplugged\n$");
}

}  // namespace
