// The frame thread at the end of the run: the camera-command handler ends
// before the frame thread has drained its queue, while the coordinating node
// still sends camera settings through the tracker.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frames/frame_thread.h"
#include "camera/testing/test_frames.h"
#include "camera_command_test_time.h"
#include "common/log.h"
#include "common/testing/temp_dir.h"
#include "fmf/testing/fmf_reader.h"
#include "frame_thread_rig.h"

// Named: the test sources are compiled together (unity build).
namespace frame_thread_end_test {

namespace fs = std::filesystem;
using app::Msg;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 24;
constexpr uint64_t kLearning = 20;  // frames until the background model is complete
constexpr uint64_t kFrames = 30;

// A still scene; from the complete model on, a bright spot at (16, 12).
camera::CameraFrame frame(uint64_t n) {
  camera::CameraFrame f = camera::testing::make_frame(kW, kH, camera::PixelFormat::MONO8, 0, n);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) f.image_data[y * kW + x] = static_cast<uint8_t>(50 + (x + 2 * y) % 3);
  if (n >= kLearning)
    for (uint32_t y = 11; y <= 13; ++y)
      for (uint32_t x = 15; x <= 17; ++x) f.image_data[y * kW + x] = x == 16 && y == 12 ? 250 : 180;
  return f;
}

// Lines of the table below its column header.
std::vector<std::string> table_rows(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> rows;
  bool header_seen = false;
  for (std::string line; std::getline(in, line);) {
    if (header_seen) rows.push_back(line);
    header_seen = header_seen || line == "timestamp,frame,x_px,y_px";
  }
  return rows;
}

TEST(FrameThreadEnd, SettingsForAGoneHandlerAreDroppedOnlyOnceTheRunIsEnding) {
  for (const bool ending : {true, false}) {
    SCOPED_TRACE(ending ? "the run is ending" : "the run goes on");
    q2::testing::TempDir tmp("q2-frame-thread-end");
    app::testing::TrackerLink link;
    app::testing::FrameThreadEnds ends;
    app::FrameThreadArgs args = app::testing::frame_thread_args(kW, kH, tmp.path() / "csv", kFrames + 1, ends);
    auto barrier = args.start_barrier;
    app::FrameThreadEnv env;
    env.build_tracker = link.builder();
    env.local_time = app::test_time::at_19_45_12_on_13_december_2026;
    env.run_ending = [ending] { return ending; };

    q2::log::Capture cap("debug");
    q2::Status<app::TarsioError> result;
    std::thread thread([&] { result = app::frame_process_thread(std::move(args), std::move(env)); });
    barrier->arrive_and_wait();

    // One setting of the coordinating node for every frame; its handler
    // has gone.
    for (uint64_t n = 0; n < kFrames; ++n) ASSERT_TRUE(link.command(tracker::cmd::Quit{}));
    ends.cam_rx.close();
    wire::SharedState first;
    first.image_width = kW;
    first.image_height = kH;
    // Refused once a failing thread has ended.
    (void)ends.msg_tx.send(Msg::Store{std::make_shared<app::StateStore>(first)});
    const fs::path movie = tmp.path() / "m.fmf";
    (void)ends.msg_tx.send(Msg::StartFMF{movie.string(), wire::RecordingFps::Fps20});
    (void)ends.msg_tx.send(Msg::SetIsSavingTracking{true});
    for (uint64_t n = 0; n < kFrames; ++n) (void)ends.msg_tx.send(Msg::Frame{frame(n)});
    ends.msg_tx.reset();
    thread.join();

    std::vector<std::string> dropped;
    for (const std::string& m : cap.messages())
      if (m.find(" not forwarded: ") != std::string::npos) dropped.push_back(m);
    const fmf::testing::FmfMovie recorded = fmf::testing::read_fmf(movie);
    if (!ending) {
      // As before: the first frame's forward fails, and with it the thread.
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().display(), "RosClientError: 'SendError(\"...\")'");
      EXPECT_EQ(dropped, std::vector<std::string>{});
      EXPECT_EQ(recorded.n_frames, 0u);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(dropped, std::vector<std::string>(
                           kFrames, "camera command DoQuit not forwarded: its handler has ended (the run is ending)"));
    // Every frame is handled whole: recorded, and tracked into the table.
    EXPECT_EQ(recorded.n_frames, kFrames);
    EXPECT_EQ(recorded.images.size(), kFrames);
    std::vector<std::string> want_rows;
    for (uint64_t n = kLearning; n < kFrames; ++n)
      want_rows.push_back(
          fmt::format("{:.3f},{},16.0,12.0", camera::timestamp_to_f64(camera::testing::test_timestamp(n)), n));
    EXPECT_EQ(table_rows(tmp.path() / "csv" / "kinetra20261213_194512.csv"), want_rows);
  }
}

}  // namespace frame_thread_end_test
