// Cost per frame of the frame thread at 1280x1024 on the emulated spots
// scene (tracking on; movie and tracking table on or off), next to the
// tracker alone. Frames circulate: each live-view frame the thread hands
// over is sent again as the next camera frame, so no frame is copied.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "../tests/frame_thread_rig.h"
#include "app/frames/frame_thread.h"
#include "camera/testing/scene_frames.h"
#include "common/testing/temp_dir.h"
#include "tracker/background_model.h"

namespace {

namespace fs = std::filesystem;
using app::Msg;
using live_view::FirehoseFrame;

constexpr int kCirculating = 4;

using camera::testing::scene_frames;

void stamp(camera::CameraFrame& f, uint64_t n) {
  f.host_frame_number = n;
  f.host_timestamp = camera::Timestamp(std::chrono::system_clock::now().time_since_epoch());
}

void BM_TrackerAlone(benchmark::State& state) {
  const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  app::testing::TrackerLink link;
  auto [tx, rx] = q2::make_bounded<wire::CamArg>(100);
  auto t = link.builder()("cam_bench", w, h, tracker::TrackingConfig::default_config(), std::move(tx), "");
  if (!t.ok()) std::abort();
  tracker::Vireon tracker = std::move(t).value();
  uint64_t n = 0;
  for (auto& f : scene_frames(w, h, 0, int(tracker::kBackgroundCollectFrames), 0)) {
    stamp(f, n++);
    if (!tracker.process_frame(f).ok()) std::abort();
  }
  auto frames = scene_frames(w, h, 5, kCirculating, tracker::kBackgroundCollectFrames);
  size_t points = 0;
  std::vector<tracker::DisplayPoint> found;
  for (auto _ : state) {
    auto& f = frames[n % kCirculating];
    stamp(f, n++);
    if (!tracker.process_frame(f, found).ok()) std::abort();
    points += found.size();
    link.drain();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points/frame"] = double(points) / double(state.iterations());
}

void BM_FrameThread(benchmark::State& state) {
  const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const bool movie = state.range(2) != 0, table = state.range(3) != 0;
  const q2::testing::TempDir tmp("q2-frame-bench");
  const fs::path& dir = tmp.path();

  app::testing::TrackerLink link;
  app::testing::FrameThreadEnds ends;
  app::FrameThreadArgs args = app::testing::frame_thread_args(w, h, dir, app::kLiveFrameQueueCapacity, ends);
  auto& msg_tx = ends.msg_tx;
  auto& live_rx = ends.live_rx;
  auto barrier = args.start_barrier;
  app::FrameThreadEnv env;
  env.build_tracker = link.builder();
  std::thread thread([args = std::move(args), env = std::move(env)]() mutable {
    if (!app::frame_process_thread(std::move(args), std::move(env)).ok()) std::abort();
  });
  barrier->arrive_and_wait();
  auto store = std::make_shared<app::StateStore>(wire::SharedState{});
  (void)msg_tx.send(Msg::Store{store});

  // Through one frame and back.
  uint64_t n = 0;
  auto cycle = [&](camera::CameraFrame f) {
    stamp(f, n++);
    (void)msg_tx.send(Msg::Frame{std::move(f)});
    auto live = live_rx.recv();
    if (!live) std::abort();
    return std::move(live->camera_frame);
  };
  for (auto& f : scene_frames(w, h, 0, int(tracker::kBackgroundCollectFrames), 0)) cycle(std::move(f));
  if (movie) (void)msg_tx.send(Msg::StartFMF{(dir / "bench.fmf").string(), wire::RecordingFps::Fps100});
  if (table) (void)msg_tx.send(Msg::SetIsSavingTracking{true});

  // kCirculating frames in flight; each iteration takes one back and sends it again.
  for (auto& f : scene_frames(w, h, 5, kCirculating, tracker::kBackgroundCollectFrames)) {
    stamp(f, n++);
    (void)msg_tx.send(Msg::Frame{std::move(f)});
  }
  for (auto _ : state) {
    auto live = live_rx.recv();
    if (!live) std::abort();
    camera::CameraFrame f = std::move(live->camera_frame);
    stamp(f, n++);
    (void)msg_tx.send(Msg::Frame{std::move(f)});
    link.drain();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  msg_tx.reset();
  thread.join();
}

BENCHMARK(BM_TrackerAlone)->Args({1280, 1024})->Unit(benchmark::kMicrosecond);
// Movie and table each on or off; the movie run writes ~1.3 MB per frame.
BENCHMARK(BM_FrameThread)
    ->ArgNames({"w", "h", "movie", "csv"})
    ->Args({1280, 1024, 0, 0})
    ->Args({1280, 1024, 1, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
