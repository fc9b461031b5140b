// frame_process_thread on its own thread with a real tracker (no ROS), real
// queues, a real state store and real files in a temporary directory.
#include "app/frames/frame_thread.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/entry/entry.h"
#include "app/frames/frame_thread_handle.h"
#include "camera/testing/test_frames.h"
#include "camera_command_test_time.h"
#include "common/debug_text.h"
#include "common/log.h"
#include "common/testing/checks_without_root.h"
#include "common/testing/eventually.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "fmf/testing/fmf_reader.h"
#include "frame_thread_rig.h"

namespace app {
void PrintTo(FrameThreadEnd end, std::ostream* os) { *os << (end == FrameThreadEnd::Ended ? "Ended" : "Stalled"); }
}  // namespace app

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Msg;
using app::SwitchClaim;
using fmf::testing::read_fmf;
using live_view::CircleOverlay;
using live_view::EverythingOverlay;
using live_view::FirehoseFrame;
using live_view::ValidRegionOverlay;
using q2::testing::read_file;
using wire::SharedState;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 24;
constexpr auto kWait = 60s;  // generous: a loaded machine

camera::CameraFrame frame(uint64_t n, uint32_t w = kW) {
  return camera::testing::make_frame(w, kH, camera::PixelFormat::MONO8, 0, n);
}

double stamp(uint64_t n) { return camera::timestamp_to_f64(camera::testing::test_timestamp(n)); }

// True when this process holds `path` open.
bool held_open(const fs::path& path) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == path) return true;
  }
  return false;
}

class FrameThread : public ::testing::Test {
 protected:
  void SetUp() override { new_store(); }
  void new_store() {
    wire::SharedState s;
    s.image_width = kW;
    s.image_height = kH;
    store_ = std::make_shared<app::StateStore>(s);
    changes_ = store_->add_listener();
  }
  void TearDown() override {
    if (thread_.joinable()) finish();
  }

  // Starts the thread and meets it at the barrier.
  void start(size_t live_capacity = app::kLiveFrameQueueCapacity, app::TrackerBuilder build = {}) {
    const bool meets_barrier = !build;  // a failing builder never gets there
    auto [args, env] = prepare(live_capacity, std::move(build));
    auto barrier = args.start_barrier;
    thread_ = std::thread([this, args = std::move(args), env = std::move(env)]() mutable {
      auto r = app::frame_process_thread(std::move(args), std::move(env));
      if (!r.ok()) error_ = r.error().display(), error_kind_ = r.error().kind().debug();
      ended_ = true;
    });
    if (meets_barrier) barrier->arrive_and_wait();
  }

  // The thread's arguments and surroundings; the other ends of its queues
  // stay here.
  std::pair<app::FrameThreadArgs, app::FrameThreadEnv> prepare(size_t live_capacity = app::kLiveFrameQueueCapacity,
                                                               app::TrackerBuilder build = {}) {
    app::testing::FrameThreadEnds ends;
    app::FrameThreadArgs args = app::testing::frame_thread_args(kW, kH, dir_ / "csv", live_capacity, ends);
    msg_tx_ = std::move(ends.msg_tx);
    live_rx_ = std::move(ends.live_rx);
    cam_rx_ = std::move(ends.cam_rx);
    args.live_frame_bytes = live_bytes_;
    app::FrameThreadEnv env;
    env.build_tracker = build ? std::move(build) : link_.builder();
    env.local_time = app::test_time::at_19_45_12_on_13_december_2026;
    env.closed = [this](std::string_view what) { on_closed(what); };
    return {std::move(args), std::move(env)};
  }

  // Closes the frame queue and waits for the thread's end.
  void finish() {
    msg_tx_.reset();
    thread_.join();
  }

  void send(Msg m) { ASSERT_TRUE(msg_tx_.send(std::move(m)).ok()); }
  // Sends Store and waits for the thread's switch to tracking.
  void send_store() {
    send(Msg::Store{store_});
    q2::RecvStatus s;
    auto change = changes_.recv_for(kWait, &s);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->new_state.is_tracking);
  }

  // Sends a frame and waits for its live-view hand-over (skipping the
  // live frames of earlier frames).
  FirehoseFrame through(camera::CameraFrame f) {
    const uint64_t n = f.host_frame_number;
    send(Msg::Frame{std::move(f)});
    q2::RecvStatus s;
    for (;;) {
      auto live = live_rx_.recv_for(kWait, &s);
      EXPECT_TRUE(live) << "no live frame for " << n;
      if (!live) return {};
      if (live->camera_frame.host_frame_number == n) return std::move(*live);
    }
  }

  // State changes published so far.
  std::vector<wire::SharedState> published() {
    std::vector<wire::SharedState> out;
    q2::RecvStatus s;
    while (auto c = changes_.try_recv(&s)) out.push_back(std::move(c->new_state));
    return out;
  }

  virtual void on_closed(std::string_view what) {
    std::lock_guard lk(m_);
    closed_.emplace_back(what);
  }

  q2::testing::TempDir tmp_{"q2-frame-thread"};
  const fs::path& dir_ = tmp_.path();
  std::shared_ptr<q2::ByteBudget> live_bytes_;  // the live-frame queue's bound in bytes, if any
  app::testing::TrackerLink link_;
  std::shared_ptr<app::StateStore> store_;
  q2::Receiver<ui_server::StateChange<wire::SharedState>> changes_;
  q2::Sender<Msg> msg_tx_;
  q2::Receiver<FirehoseFrame> live_rx_;
  q2::Receiver<wire::CamArg> cam_rx_;
  std::thread thread_;
  std::string error_, error_kind_;
  std::atomic<bool> ended_{false};
  std::mutex m_;
  std::vector<std::string> closed_;
};

TEST_F(FrameThread, StoreSwitchesTrackingOnAndTheSwitchIsFollowed) {
  start();
  send_store();  // the listener sees is_tracking true
  auto f0 = through(frame(0));
  // The first frame after Store is tracked: it carries the valid region.
  EXPECT_TRUE(f0.valid_display.has_value());
  EXPECT_FALSE(f0.name.has_value());

  store_->modify([](wire::SharedState& s) { s.is_tracking = false; });
  through(frame(1));  // may still be tracked: read before the change
  auto off = through(frame(2));
  EXPECT_FALSE(off.valid_display.has_value());
  EXPECT_TRUE(off.found_points.empty());
  finish();
  EXPECT_EQ(error_, "");
}

TEST_F(FrameThread, TakingAFrameReleasesItsChargeOnTheFrameQueue) {
  auto bytes = std::make_shared<q2::ByteBudget>(1 << 20);
  start();
  for (uint64_t n = 0; n < 3; ++n) {
    auto f = frame(n);
    auto charge = q2::ByteBudget::charge(bytes, f.image_data.capacity());
    ASSERT_TRUE(charge);
    send(Msg::Frame{std::move(f), std::move(charge)});
  }
  send_store();  // handled after the three frames
  EXPECT_EQ(bytes->held(), 0u);
  finish();
}

TEST_F(FrameThread, LiveFramesBeyondTheLiveQueuesByteBoundAreDropped) {
  // Room for one frame of 32 x 24 bytes; the live view takes none meanwhile.
  live_bytes_ = std::make_shared<q2::ByteBudget>(kW * kH * 3 / 2);
  q2::log::Capture cap("warn");
  start();
  for (uint64_t n = 0; n < 3; ++n) send(Msg::Frame{frame(n)});
  send_store();  // handled after the three frames
  q2::RecvStatus s;
  {
    auto first = live_rx_.try_recv(&s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->camera_frame.host_frame_number, 0u);
    EXPECT_FALSE(live_rx_.try_recv(&s));  // 1 and 2 dropped
    EXPECT_EQ(live_bytes_->held(), size_t{kW} * kH);
  }  // taken: its charge goes with it
  EXPECT_EQ(live_bytes_->held(), 0u);
  EXPECT_EQ(through(frame(3)).camera_frame.host_frame_number, 3u);
  EXPECT_EQ(cap.messages(),
            std::vector<std::string>{"live view: 1 frame(s) dropped: over the live-frame queue's byte bound"});
  finish();
  EXPECT_EQ(error_, "");
  // The drop after the first line is counted when the thread ends.
  EXPECT_EQ(cap.messages(),
            (std::vector<std::string>{"live view: 1 frame(s) dropped: over the live-frame queue's byte bound",
                                      "live view: 1 frame(s) dropped: over the live-frame queue's byte bound"}));
}

TEST_F(FrameThread, SavingAskedWhileNotTrackingWaitsForTracking) {
  start();
  send_store();
  store_->modify([](wire::SharedState& s) { s.is_tracking = false; });
  through(frame(0));
  send(Msg::SetIsSavingTracking{true});
  through(frame(1));
  through(frame(2));
  EXPECT_FALSE(fs::exists(dir_ / "csv"));  // untracked frames open nothing
  store_->modify([](wire::SharedState& s) { s.is_tracking = true; });
  ::testing::internal::CaptureStdout();
  through(frame(3));
  through(frame(4));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "saving data to " + (dir_ / "csv" / "kinetra20261213_194512.csv").string() + ".\n");
  EXPECT_TRUE(fs::exists(dir_ / "csv" / "kinetra20261213_194512.jpg"));
  finish();
}

TEST_F(FrameThread, TrackingFileThatCannotBeMadeSwitchesSavingOff) {
  q2::log::Capture cap("error");
  std::ofstream(dir_ / "csv") << "a file where the directory should be";
  start();
  send_store();
  store_->modify([](wire::SharedState& s) { s.is_saving_tracking = true; });
  published();
  send(Msg::SetIsSavingTracking{true});
  through(frame(0));
  through(frame(1));  // the thread goes on
  auto states = published();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_FALSE(states[0].is_saving_tracking);
  ASSERT_EQ(cap.messages().size(), 1u);
  const std::string expected = "tracking data not saved: cannot create directory " + (dir_ / "csv").string() + ": ";
  EXPECT_EQ(cap.messages()[0].rfind(expected, 0), 0u) << cap.messages()[0];
  finish();
  EXPECT_EQ(error_, "");
}

TEST_F(FrameThread, NewConfigurationReachesTheTracker) {
  start();
  send_store();
  EXPECT_EQ(through(frame(0)).valid_display, ValidRegionOverlay(EverythingOverlay{}));
  auto cfg = tracker::TrackingConfig::default_config();
  cfg.valid_region = tracker::CircleParams{16, 12, 10};
  send(Msg::SetExpConfig{cfg});
  send(Msg::ResetBackground{});
  EXPECT_EQ(through(frame(1)).valid_display, ValidRegionOverlay(CircleOverlay{16, 12, 10}));
  finish();
  EXPECT_EQ(error_, "");
}

TEST_F(FrameThread, RateAtHundredFrameNumbersNotBefore) {
  start();
  send_store();
  for (uint64_t n = 0; n < 100; ++n) through(frame(n));  // 10 ms apart
  EXPECT_TRUE(published().empty());
  through(frame(100));
  auto states = published();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_FLOAT_EQ(states[0].measured_fps, 100.0f);
  // Frame 200 with frame 100's time: no rate, and the window starts again.
  auto same_time = frame(200);
  same_time.host_timestamp = camera::testing::test_timestamp(100);
  through(std::move(same_time));
  EXPECT_TRUE(published().empty());
  auto later = frame(300);
  later.host_timestamp = camera::testing::test_timestamp(100) + 500ms;
  through(std::move(later));
  states = published();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_FLOAT_EQ(states[0].measured_fps, 200.0f);
  finish();
}

TEST_F(FrameThread, NewMovieOpensBeforeTheOldOneCloses) {
  start();
  send_store();
  const fs::path a = dir_ / "a.fmf", b = dir_ / "b.fmf";
  send(Msg::StopFMF{});  // nothing recording: no effect
  send(Msg::StartFMF{a.string(), wire::RecordingFps::Fps20});
  for (uint64_t n = 0; n < 5; ++n) through(frame(n));
  EXPECT_EQ(read_fmf(a).n_frames, 0u);  // open: the count comes at the close
  send(Msg::StartFMF{b.string(), wire::RecordingFps::Fps20});
  through(frame(5));
  auto ma = read_fmf(a);  // complete while b is being written
  EXPECT_EQ(ma.n_frames, 5u);
  EXPECT_EQ(ma.images.size(), 5u);
  EXPECT_EQ(ma.timestamps, (std::vector<double>{stamp(0), stamp(1), stamp(2), stamp(3), stamp(4)}));
  through(frame(6));
  send(Msg::StopFMF{});
  through(frame(7));
  send(Msg::StopFMF{});
  through(frame(8));
  auto mb = read_fmf(b);
  EXPECT_EQ(mb.n_frames, 2u);
  EXPECT_EQ(mb.timestamps, (std::vector<double>{stamp(5), stamp(6)}));
  EXPECT_EQ(read_fmf(a).images.size(), 5u);
  finish();
  EXPECT_EQ(error_, "");
}

TEST_F(FrameThread, RecordingCountEqualsRecords) {
  start();
  send_store();
  const fs::path p = dir_ / "long.fmf";
  send(Msg::StartFMF{p.string(), wire::RecordingFps::Fps100});
  for (uint64_t n = 0; n < 300; ++n) send(Msg::Frame{frame(n)});
  send(Msg::StopFMF{});
  through(frame(300));
  auto m = read_fmf(p);
  EXPECT_EQ(m.n_frames, 300u);
  EXPECT_EQ(m.images.size(), 300u);
  finish();
}

// A refused movie whose start was followed by a stop and a new start (its
// message still queued meanwhile) leaves the switch of the newer movie on;
// likewise a tracking table that cannot be made after the switch was set
// again. Only the file the shared switch stands for may turn it off.
TEST_F(FrameThread, FailureOfASupersededFileLeavesTheNewerSwitchOn) {
  q2::log::Capture cap("error");
  std::ofstream(dir_ / "csv") << "a file where the directory should be";
  start();
  send_store();
  // As the camera-command handler does: each "on" renews the claim.
  SwitchClaim recording;
  recording.renew();
  const SwitchClaim refused = recording;
  recording.withdraw();
  recording.renew();
  SwitchClaim saving;
  saving.renew();
  const SwitchClaim unsaved = saving;
  saving.withdraw();
  store_->modify([](wire::SharedState& s) {
    s.is_recording = true;
    s.is_saving_tracking = true;
  });
  published();

  send(Msg::StartFMF{(dir_ / "missing" / "a.fmf").string(), wire::RecordingFps::Fps20, refused});
  send(Msg::StopFMF{});
  send(Msg::StartFMF{(dir_ / "b.fmf").string(), wire::RecordingFps::Fps20, recording});
  send(Msg::SetIsSavingTracking{true, unsaved});  // its table cannot be made
  uint64_t n = 0;
  for (; n < 5; ++n) send(Msg::Frame{frame(n)});
  through(frame(n++));
  EXPECT_TRUE(cap.contains("cannot record movie")) << ::testing::PrintToString(cap.messages());
  EXPECT_TRUE(cap.contains("tracking data not saved")) << ::testing::PrintToString(cap.messages());
  for (const auto& state : published()) {  // the switches stay on
    EXPECT_TRUE(state.is_recording);
    EXPECT_TRUE(state.is_saving_tracking);
  }
  send(Msg::StopFMF{});
  through(frame(n));
  EXPECT_EQ(read_fmf(dir_ / "b.fmf").n_frames, n);
  finish();
  EXPECT_EQ(error_, "");
}

// Starts that follow each other quickly, with or without a stop between
// them, each get their own complete movie; the name the template gave is
// never overwritten, it gets "_1", "_2", ... instead.
TEST_F(FrameThread, EveryStartGetsItsOwnMovie) {
  q2::log::Capture cap("error");
  start();
  send_store();
  std::ofstream(dir_ / "m.fmf") << "keep";
  const std::string name = (dir_ / "m.fmf").string();
  uint64_t n = 0;
  for (int movie = 1; movie <= 6; ++movie) {
    send(Msg::StartFMF{name, wire::RecordingFps::Fps20});
    for (int k = 0; k < movie; ++k) send(Msg::Frame{frame(n++)});
    if (movie % 3 != 0) send(Msg::StopFMF{});  // else the next start replaces it
  }
  send(Msg::StopFMF{});
  through(frame(n));
  EXPECT_EQ(read_file(dir_ / "m.fmf"), "keep");
  uint64_t first = 0;
  for (int movie = 1; movie <= 6; ++movie) {
    SCOPED_TRACE(movie);
    auto m = read_fmf(dir_ / ("m_" + std::to_string(movie) + ".fmf"));
    EXPECT_EQ(m.n_frames, uint64_t(movie));
    EXPECT_EQ(m.images.size(), uint64_t(movie));
    ASSERT_FALSE(m.timestamps.empty());
    EXPECT_EQ(m.timestamps.front(), stamp(first));
    first += movie;
  }
  EXPECT_FALSE(fs::exists(dir_ / "m_7.fmf"));
  EXPECT_TRUE(cap.messages().empty()) << ::testing::PrintToString(cap.messages());
  finish();
  EXPECT_EQ(error_, "");
}

// Names the file system refuses, each while a movie records: the refusal is
// logged with the name and its reason, recording goes off with its file
// name, the movie before it is complete and takes nothing more, and the
// thread goes on (the next good name records). A folder without search
// permission stops every user but root, so the table runs in a child
// process that is not root.
TEST_F(FrameThread, RefusedMovieIsLoggedAndRecordingGoesOff) {
  fs::create_symlink("loop", dir_ / "loop");
  fs::create_directories(dir_ / "locked");
  ::chmod((dir_ / "locked").c_str(), 0600);
  struct Case {
    fs::path path;
    const char* reason;
  };
  const Case cases[] = {
      {dir_ / "missing" / "b.fmf", "No such file or directory (os error 2)"},
      {dir_ / (std::string(300, 'a') + ".fmf"), "File name too long (os error 36)"},
      {dir_ / "loop" / "m.fmf", "Too many levels of symbolic links (os error 40)"},
      {dir_ / "locked" / "m.fmf", "Permission denied (os error 13)"},
  };
  auto refusals = [&] {
    q2::log::Capture cap("error");
    start();
    send_store();
    uint64_t n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path.string());
      const fs::path before = dir_ / ("before" + std::to_string(n) + ".fmf");
      send(Msg::StartFMF{before.string(), wire::RecordingFps::Fps20});
      through(frame(n++));
      store_->modify([](wire::SharedState& s) {
        s.is_recording = true;
        s.recording_filename = "x";
      });
      published();
      send(Msg::StartFMF{c.path.string(), wire::RecordingFps::Fps20});
      through(frame(n++));  // the thread goes on
      auto states = published();
      ASSERT_EQ(states.size(), 1u);
      EXPECT_FALSE(states[0].is_recording);
      EXPECT_FALSE(states[0].recording_filename.has_value());
      ASSERT_FALSE(cap.messages().empty());
      EXPECT_EQ(cap.messages().back(), "cannot record movie " + q2::debug_str(c.path.string()) + ": " + c.reason);
      EXPECT_EQ(read_fmf(before).n_frames, 1u);
      through(frame(n++));
      EXPECT_EQ(read_fmf(before).images.size(), 1u);
    }
    EXPECT_EQ(cap.messages().size(), std::size(cases)) << ::testing::PrintToString(cap.messages());
    send(Msg::StartFMF{(dir_ / "good.fmf").string(), wire::RecordingFps::Fps20});
    through(frame(n++));
    send(Msg::StopFMF{});
    through(frame(n++));
    EXPECT_EQ(read_fmf(dir_ / "good.fmf").n_frames, 1u);
    finish();
    EXPECT_EQ(error_, "");
  };
  const bool ran = q2::testing::checks_without_root(refusals, {dir_});
  ::chmod((dir_ / "locked").c_str(), 0700);
  if (!ran) GTEST_SKIP() << "root, and root could not be given up";
}

// The file-size limit makes the third record fail part-way, as a full disk
// would; with the program's signal setup that is a write error, not the end
// of the process. Run in a child process: the limit is process-wide.
TEST_F(FrameThread, MovieWriteFailureEndsThatMovieOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this] {
    q2::log::Capture cap("error");
    start();
    send_store();
    const fs::path p = dir_ / "m.fmf";
    send(Msg::StartFMF{p.string(), wire::RecordingFps::Fps20});
    through(frame(0));
    const uintmax_t one_record = fs::file_size(p);  // header and frame 0
    app::ignore_write_signals();
    const q2::testing::ResourceLimit limit(RLIMIT_FSIZE, one_record + (8 + kW * kH) + 100);
    store_->modify([](wire::SharedState& s) { s.is_recording = true; });
    published();
    through(frame(1));
    through(frame(2));  // refused part-way
    through(frame(3));  // the thread goes on, without a movie
    auto m = read_fmf(p);
    auto states = published();
    const bool ok = m.n_frames == 2 && m.images.size() == 2 && states.size() == 1 && !states[0].is_recording &&
                    cap.messages().size() == 1 && cap.messages()[0].rfind("movie stopped after 2 frames: ", 0) == 0;
    std::fprintf(stderr, "count %llu records %llu states %zu log %s\n", (unsigned long long)m.n_frames,
                 (unsigned long long)m.images.size(), states.size(), ::testing::PrintToString(cap.messages()).c_str());
    finish();
    fs::remove_all(dir_);  // the child's own folder: no destructor runs here
    std::_Exit(ok && error_.empty() ? 0 : 3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "count 2 records 2 states 1");
}

TEST_F(FrameThread, FullOrClosedLiveQueueDropsFramesWithRateLimitedWarnings) {
  q2::log::Capture cap("warn");
  start(/*live_capacity=*/1);
  send_store();
  const fs::path p = dir_ / "m.fmf";
  send(Msg::StartFMF{p.string(), wire::RecordingFps::Fps20});
  for (uint64_t n = 0; n < 4; ++n) send(Msg::Frame{frame(n)});
  // Frames 1 to 3 found the queue full once all four are in the movie.
  q2::testing::eventually([&] { return read_fmf(p).images.size() >= 4; }, kWait);
  live_rx_.close();
  for (uint64_t n = 4; n < 6; ++n) send(Msg::Frame{frame(n)});
  finish();
  EXPECT_EQ(error_, "");
  EXPECT_EQ(read_fmf(p).n_frames, 6u);  // every frame still recorded
  // The first drop at once; the four after it within the interval are
  // counted when the thread ends.
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"live view: 1 frame(s) dropped: sending on a full channel",
                                                      "live view: 4 frame(s) dropped: sending on a closed channel"}));
}

// The close order with the real effects seen at each step.
class CloseOrder : public FrameThread {
 protected:
  void on_closed(std::string_view what) override {
    FrameThread::on_closed(what);
    std::lock_guard lk(m_);
    seen_.push_back(fmt::format("{}: table open {}, movie count {}", what, held_open(csv_), read_fmf(movie_).n_frames));
  }
  fs::path csv_, movie_;
  std::vector<std::string> seen_;
};

TEST_F(CloseOrder, TablesThenTrackerThenMovieOnEveryEnd) {
  struct Case {
    const char* name;
    bool tracker_fails;
  };
  for (const Case c : {Case{"queue closed", false}, Case{"tracker fails on a frame", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "csv");
    movie_ = dir_ / (std::string(c.tracker_fails ? "fail" : "end") + ".fmf");
    csv_ = dir_ / "csv" / "kinetra20261213_194512.csv";
    closed_.clear();
    seen_.clear();
    error_.clear();
    new_store();
    start();
    send_store();
    send(Msg::StartFMF{movie_.string(), wire::RecordingFps::Fps20});
    send(Msg::SetIsSavingTracking{true});
    ::testing::internal::CaptureStdout();
    through(frame(0));
    through(frame(1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "saving data to " + csv_.string() + ".\n");
    ASSERT_TRUE(held_open(csv_));
    if (c.tracker_fails) {
      send(Msg::Frame{frame(2, kW + 2)});  // another size: the tracker refuses it
      thread_.join();
      EXPECT_EQ(error_, "ImageSizeChanged");
      EXPECT_NE(error_kind_.find("ImageTracker"), std::string::npos) << error_kind_;
      msg_tx_.reset();
    } else {
      finish();
      EXPECT_EQ(error_, "");
    }
    EXPECT_EQ(seen_, (std::vector<std::string>{"tables: table open false, movie count 0",
                                               "tracker: table open false, movie count 0",
                                               "movie: table open false, movie count 2"}));
  }
}

TEST_F(FrameThread, TrackerThatCannotBeBuiltEndsTheThreadBeforeTheBarrier) {
  start(app::kLiveFrameQueueCapacity, [](auto&&...) -> tracker::TrackerResult<tracker::Vireon> {
    return q2::Err(tracker::ImageTrackerError(tracker::ImageTrackerErrorKind::msg("no master")));
  });
  thread_.join();
  EXPECT_EQ(error_, "no master");
  EXPECT_EQ(closed_, (std::vector<std::string>{"tables", "tracker", "movie"}));
}

// The wait for the thread's end after the run, with a short limit in place
// of the program's: it lasts while the thread goes on handling messages,
// however long that takes, and is given up only once the thread has handled
// nothing for the whole limit.
class EndWait : public FrameThread {
 protected:
  static constexpr auto kLimit = 1000ms;
  static constexpr auto kFrameGap = 100ms;  // well inside the limit

  void TearDown() override {
    if (feeder_.joinable()) feeder_.join();
    msg_tx_.reset();
    if (handle_) {
      EXPECT_EQ(handle_->wait_while_progressing(kWait), app::FrameThreadEnd::Ended);
    }
    handle_.reset();
    FrameThread::TearDown();
  }

  // Starts the thread through the program's handle, with tracking on and a
  // movie open, and meets it at the barrier.
  void start_recording(const fs::path& movie) {
    auto [args, env] = prepare();
    auto barrier = args.start_barrier;
    handle_.emplace();
    handle_->start(std::move(args), std::move(env));
    barrier->arrive_and_wait();
    send_store();
    send(Msg::StartFMF{movie.string(), wire::RecordingFps::Fps100});
  }

  // Sends `n` frames on a sender of its own, one per kFrameGap; the time
  // of the last send is in `last_sent_`.
  void feed(int n) {
    feeder_ = std::thread([this, n, tx = msg_tx_]() mutable {
      for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_for(kFrameGap);
        last_sent_ = std::chrono::steady_clock::now();
        EXPECT_TRUE(tx.send(Msg::Frame{frame(i)}).ok());
      }
    });
  }

  std::optional<app::FrameThreadHandle> handle_;
  std::thread feeder_;
  std::atomic<std::chrono::steady_clock::time_point> last_sent_{std::chrono::steady_clock::now()};
};

TEST_F(EndWait, LastsWhileTheThreadGoesOnAndEndsWhenItStops) {
  using app::FrameThreadEnd;
  struct Case {
    const char* name;
    int frames;         // sent one per kFrameGap after the wait has begun
    bool queue_closes;  // the test's own sender is gone when the wait begins
    FrameThreadEnd end;
  };
  const Case cases[] = {
      {"goes on for three limits, then its queue is closed", 30, true, FrameThreadEnd::Ended},
      {"goes on for three limits, then gets nothing more", 30, false, FrameThreadEnd::Stalled},
      {"gets nothing", 0, false, FrameThreadEnd::Stalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closed_.clear();
    new_store();
    const fs::path movie = dir_ / (std::to_string(&c - cases) + ".fmf");
    start_recording(movie);
    const auto begun = std::chrono::steady_clock::now();
    feed(c.frames);
    if (c.queue_closes) msg_tx_.reset();

    EXPECT_EQ(handle_->wait_while_progressing(kLimit), c.end);
    if (c.end == FrameThreadEnd::Stalled) {
      // Not before the limit has passed after the last message.
      const auto waited_from = std::max(begun, last_sent_.load());
      EXPECT_GE(std::chrono::steady_clock::now() - waited_from, kLimit);
      std::lock_guard lk(m_);
      EXPECT_TRUE(closed_.empty()) << "the thread ended";
    }
    feeder_.join();
    msg_tx_.reset();
    ASSERT_EQ(handle_->wait_while_progressing(kWait), FrameThreadEnd::Ended);
    EXPECT_EQ(closed_, (std::vector<std::string>{"tables", "tracker", "movie"}));
    const auto m = read_fmf(movie);
    EXPECT_EQ(m.n_frames, static_cast<uint64_t>(c.frames));
    EXPECT_EQ(m.images.size(), static_cast<size_t>(c.frames));
    handle_.reset();
  }
}

TEST(FrameThreadMain, ErrorIsReportedAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    app::FrameThreadArgs args;
    args.width = kW;
    args.height = kH;
    auto channel = q2::make_bounded<Msg>(1);
    args.msg_rx = std::move(channel.second);
    app::FrameThreadEnv env;
    env.build_tracker = [](auto&&...) -> tracker::TrackerResult<tracker::Vireon> {
      return q2::Err(tracker::ImageTrackerError(tracker::ImageTrackerErrorKind::msg("no master")));
    };
    app::frame_thread_main(std::move(args), std::move(env));
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "ERRO error: no master");
}

}  // namespace
