// Heap allocations per frame on the frame path in steady state, counted by
// thread (alloc_count.h): the emulated camera's grab and the frame pump on
// an event loop, frame_process_thread with a real tracker (no ROS) while a
// movie and a tracking table are written, and the live view, without and
// with a browser that acknowledges every picture. The state store has a
// listener, so the measured frame rate is published as in the program.
//
// The tracker's periodic image to ROS (one every 0.2 s, whatever the frame
// rate) is kept out: its clock stands still here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/entry/config.h"
#include "app/frames/frame_pump.h"
#include "app/frames/frame_thread.h"
#include "app/startup/startup_camera.h"
#include "camera-pylon/pylon_module.h"
#include "common/testing/alloc_count.h"
#include "frame_thread_rig.h"
#include "live-view/firehose_loop.h"
#include "live-view/live_view.h"
#include "tracker/config_yaml.h"
#include "ui-server/event_stream.h"
#include "ui-server/stream_tables.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using alloc_count::Counts;

constexpr auto kWait = 120s;  // generous: a loaded machine

std::chrono::steady_clock::time_point frozen_clock() { return {}; }

// A private directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "q2-alloc-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct PerFrame {
  double allocations = 0;
  double bytes = 0;
};
PerFrame per_frame(Counts c, uint64_t frames) {
  return {double(c.allocations) / double(frames), double(c.bytes) / double(frames)};
}

// The whole frame path of the program, from the camera to the live view.
class FramePath {
 public:
  struct Options {
    std::string devices;   // CAMERA_EMULATOR_DEVICES
    bool browser = false;  // one event stream that acknowledges every picture
  };

  explicit FramePath(Options o) : opts_(std::move(o)) {
    setenv("CAMERA_EMULATOR_DEVICES", opts_.devices.c_str(), 1);
    auto module = camera_pylon::PylonModule::create();
    if (!module.ok()) fail("camera module: " + module.error().display());
    auto opened = app::open_camera(std::move(module).value(), std::nullopt);
    if (!opened.ok()) fail("open: " + opened.error().display());
    opened_ = std::move(opened).value();
    auto geometry = app::start_acquisition(*opened_.camera);
    if (!geometry.ok()) fail("start: " + geometry.error().display());
    app::Config config;
    config.tracker_cfg = tracker::TrackingConfig::default_config();
    auto first = app::first_shared_state(*opened_.camera, config, *geometry,
                                         tracker::serialize_tracking_config(config.tracker_cfg));
    if (!first.ok()) fail("state: " + first.error().display());
    store_ = std::make_shared<app::StateStore>(std::move(first).value());

    // The state publisher's side: every change is taken off its queue.
    ui_thread_ = std::thread([this, rx = store_->add_listener()]() mutable {
      while (rx.recv()) changes_.fetch_add(1);
    });

    // The frame thread with its tracker, a movie and a tracking table.
    app::testing::FrameThreadEnds ends;
    auto args = app::testing::frame_thread_args(geometry->width, geometry->height, dir_.path(),
                                                app::kLiveFrameQueueCapacity, ends);
    msg_tx_ = std::move(ends.msg_tx);
    cam_rx_ = std::move(ends.cam_rx);
    auto barrier = args.start_barrier;
    app::FrameThreadEnv env;
    env.build_tracker = [this](std::string_view name, uint32_t w, uint32_t h, tracker::TrackingConfig cfg,
                               q2::Sender<wire::CamArg> cam_args_tx, std::string_view) {
      frame_thread_id_ = alloc_count::this_thread();
      auto [tx_cmd, rx_cmd] = q2::make_unbounded<tracker::TrackerCommand>();
      auto [tx_ros, rx_ros] = q2::make_unbounded<tracker::ToRos>();
      tx_cmd_ = std::move(tx_cmd);
      rx_ros_ = std::move(rx_ros);
      return tracker::Vireon::from_link(
          tracker::RosLink{std::string(name), datagrams_.address(), std::move(tx_ros), std::move(rx_cmd)}, w, h,
          std::move(cfg), std::move(cam_args_tx), std::nullopt, &frozen_clock);
    };
    frame_thread_ = std::thread([this, args = std::move(args), env = std::move(env)]() mutable {
      auto r = app::frame_process_thread(std::move(args), std::move(env));
      if (!r.ok()) {
        std::fprintf(stderr, "frame thread: %s\n", r.error().display().c_str());
        frame_thread_failed_ = true;
      }
    });
    barrier->arrive_and_wait();
    send(app::Msg(app::Msg::Store{store_}));
    send(app::Msg(app::Msg::StartFMF{(dir_.path() / "movie.fmf").string(), wire::RecordingFps::Maximum}));
    send(app::Msg(app::Msg::SetIsSavingTracking{true}));

    // The live view, on its own thread as in the program.
    auto [ack_tx, ack_rx] = q2::make_unbounded<live_view::FirehoseCallback>();
    ack_tx_ = std::move(ack_tx);
    if (opts_.browser) {
      auto [chunk_tx, chunk_rx] = ui_server::make_event_stream_queue(10);
      table_.insert(kStream,
                    ui_server::EventStreamEntry{chunk_tx, ui_server::ClientKey::new_random(), "/tarsio-events"});
      browser_ = std::thread([this, rx = std::move(chunk_rx)]() mutable { run_browser(rx); });
    }
    live_thread_ = std::thread(
        [this, rx = std::move(ends.live_rx), acks = std::move(ack_rx)]() mutable { run_live_view(rx, acks); });

    // The event loop with the frame pump.
    loop_thread_ = std::thread([this] {
      loop_thread_id_ = alloc_count::this_thread();
      ioc_->run();
    });
    boost::asio::co_spawn(*ioc_, app::frame_stream_handler(opened_.camera->frames(), msg_tx_), boost::asio::detached);
  }

  ~FramePath() {
    ioc_->stop();
    if (loop_thread_.joinable()) loop_thread_.join();
    msg_tx_ = {};
    work_.reset();
    ioc_ = std::nullopt;  // the pump and its sender go
    if (frame_thread_.joinable()) frame_thread_.join();
    if (live_thread_.joinable()) live_thread_.join();
    browser_stop_ = true;
    if (browser_.joinable()) browser_.join();
    store_->close_listeners();
    if (ui_thread_.joinable()) ui_thread_.join();
    unsetenv("CAMERA_EMULATOR_DEVICES");
  }

  // Frames the live view has taken so far.
  uint64_t frames() const { return frames_.load(); }
  uint64_t pictures() const { return pictures_.load(); }
  // Pictures the live view has encoded so far.
  uint64_t encoded() const { return encoded_.load(); }
  // Changes of the shared state published so far.
  uint64_t changes() const { return changes_.load(); }
  void wait_for_frames(uint64_t n) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (frames() < n) {
      if (std::chrono::steady_clock::now() > until) fail("no frames: " + std::to_string(frames()));
      if (frame_thread_failed_) fail("frame thread failed");
      std::this_thread::sleep_for(1ms);
    }
  }

  pid_t loop_thread() const { return loop_thread_id_; }
  pid_t frame_thread() const { return frame_thread_id_; }
  pid_t live_thread() const { return live_thread_id_; }

 private:
  static constexpr live_view::ConnectionId kStream = 1;

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "frame path: %s\n", why.c_str());
    std::abort();
  }
  void send(app::Msg m) {
    if (!msg_tx_.send(std::move(m)).ok()) fail("frame queue closed");
  }

  void run_live_view(q2::Receiver<live_view::FirehoseFrame>& frames, q2::Receiver<live_view::FirehoseCallback>& acks) {
    live_thread_id_ = alloc_count::this_thread();
    live_view::LiveView view(false, "/tarsio-events");
    while (auto frame = frames.recv()) {
      auto synced =
          table_.with_lock([&](ui_server::EventStreamTable::Map& streams) -> q2::Status<live_view::FirehoseError> {
            view.begin_sync();
            for (const auto& [id, entry] : streams)
              Q2_TRY_VOID(
                  view.sync_stream(id, entry.path, [&] { return live_view::make_chunk_sink(entry.chunk_sender); }));
            view.end_sync();
            return {};
          });
      if (!synced.ok() || !view.pass(*frame, acks).ok()) fail("live view failed");
      encoded_.store(view.stats().encoded);
      frames_.fetch_add(1);
    }
  }

  // Takes every event and acknowledges it at once, as a quick browser.
  void run_browser(ui_server::ChunkReceiver& rx) {
    while (!browser_stop_) {
      auto chunk = rx.try_recv();
      if (!chunk) {
        std::this_thread::sleep_for(50us);
        continue;
      }
      pictures_.fetch_add(1);
      live_view::FirehoseCallback cb;
      cb.received = std::chrono::time_point_cast<camera::Timestamp::duration>(std::chrono::system_clock::now());
      cb.inner.ck = kStream;
      (void)ack_tx_.send(std::move(cb));
    }
  }

  Options opts_;
  ScratchDir dir_;
  app::testing::TrackerLink datagrams_;
  app::OpenedCamera opened_;
  std::shared_ptr<app::StateStore> store_;
  q2::Sender<app::Msg> msg_tx_;
  q2::Receiver<wire::CamArg> cam_rx_;
  q2::Sender<tracker::TrackerCommand> tx_cmd_;
  q2::Receiver<tracker::ToRos> rx_ros_;
  q2::Sender<live_view::FirehoseCallback> ack_tx_;
  ui_server::EventStreamTable table_;
  std::optional<boost::asio::io_context> ioc_{std::in_place};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{ioc_->get_executor()};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> pictures_{0};
  std::atomic<uint64_t> encoded_{0};
  std::atomic<uint64_t> changes_{0};
  std::atomic<bool> browser_stop_{false};
  std::atomic<pid_t> loop_thread_id_{0};
  std::atomic<pid_t> frame_thread_id_{0};
  std::atomic<pid_t> live_thread_id_{0};
  std::atomic<bool> frame_thread_failed_{false};
  std::thread ui_thread_, frame_thread_, live_thread_, browser_, loop_thread_;
};

struct Measured {
  uint64_t frames = 0;
  uint64_t pictures = 0;
  uint64_t encoded = 0;  // pictures of the live view
  uint64_t changes = 0;  // of the shared state (the measured frame rate)
  Counts loop_total, frame_thread_total, live_total;
  PerFrame loop, frame_thread, live, all;
};

// Warms up (the background model completes, files are open, queues and
// pools have their room), then counts over `windows` windows of `window`
// frames each and keeps the quietest on the grab path and the frame
// thread: a window in which a loaded machine held the frame thread back
// (more frames in flight than the buffer pool keeps) is not steady state.
Measured measure(FramePath& path, uint64_t warm_up, uint64_t window, int windows = 3) {
  path.wait_for_frames(warm_up);
  std::optional<Measured> best;
  for (int i = 0; i < windows; ++i) {
    const uint64_t f0 = path.frames(), p0 = path.pictures(), c0 = path.changes();
    const auto before = alloc_count::snapshot();
    const uint64_t e0 = path.encoded();
    path.wait_for_frames(f0 + window);
    const uint64_t e1 = path.encoded();
    const auto after = alloc_count::snapshot();
    Measured m;
    m.frames = path.frames() - f0;
    m.pictures = path.pictures() - p0;
    m.encoded = e1 - e0;
    m.changes = path.changes() - c0;
    auto delta = [&](pid_t t) { return after.of(t) - before.of(t); };
    m.loop_total = delta(path.loop_thread());
    m.frame_thread_total = delta(path.frame_thread());
    m.loop = per_frame(m.loop_total, m.frames);
    m.frame_thread = per_frame(m.frame_thread_total, m.frames);
    m.live_total = delta(path.live_thread());
    m.live = per_frame(m.live_total, m.frames);
    m.all = per_frame(m.loop_total + m.frame_thread_total + m.live_total, m.frames);
    auto quiet = [](const Measured& x) { return x.loop_total.allocations + x.frame_thread_total.allocations; };
    if (!best || quiet(m) < quiet(*best)) best = m;
  }
  return *best;
}

void report(const char* what, const Measured& m) {
  std::printf("%s: %llu frames, %llu pictures, %llu state changes\n", what, (unsigned long long)m.frames,
              (unsigned long long)m.pictures, (unsigned long long)m.changes);
  auto line = [](const char* who, PerFrame p) {
    std::printf("  %-22s %8.3f allocations/frame %12.1f bytes/frame\n", who, p.allocations, p.bytes);
  };
  line("event loop (grab, pump)", m.loop);
  line("frame thread", m.frame_thread);
  line("live view", m.live);
  line("together", m.all);
}

constexpr const char* kCamera = "fps=500,width=640,height=480";

// In steady state the grab path (the grab, the frame queue, the pump's
// wait for the next frame) and the frame thread (tracker, datagram, movie,
// tracking table, live-view queue) allocate nothing per frame, also on the
// frames on which the measured frame rate is published (every 100 frame
// numbers): the state store's copies of the record share its texts.
void expect_none_per_frame(const Measured& m) {
  EXPECT_EQ(m.loop_total.allocations, 0u);
  ASSERT_GE(m.changes, 3u) << "the window should hold several publications of the frame rate";
  EXPECT_EQ(m.frame_thread_total.allocations, 0u) << "over " << m.changes << " publications of the frame rate";
}

TEST(FramePathAllocations, NonePerFrameOnTheGrabPathAndTheFrameThread) {
  FramePath path({kCamera, /*browser=*/false});
  const Measured m = measure(path, 600, 1000);
  report("without browser", m);
  expect_none_per_frame(m);
  EXPECT_EQ(m.live.allocations, 0.0);
}

// What the live view itself allocates per picture: the event text, made in
// one block with its reference count; the compressor, its output and the
// base64 text are kept from picture to picture. Counted through operator
// new (alloc_count.h): the JPEG library, a C library, takes its per-picture
// pools (four in libjpeg-turbo 2.1) with malloc, and how it does so is its
// own affair, which an update of it may change. The encoder's calls into
// it lie inside the project's code, so they cannot be left out of the count
// from here, and its memory manager is fixed when the library is built.
constexpr uint64_t kPerPicture = 1;

TEST(FramePathAllocations, FewPerPictureWithABrowser) {
  FramePath path({kCamera, /*browser=*/true});
  const Measured m = measure(path, 600, 1000);
  report("with a browser acknowledging every picture", m);
  ASSERT_GT(m.pictures, m.frames / 10) << "the browser was not served";
  ASSERT_GT(m.encoded, 0u);
  std::printf(
      "  live view: %.2f allocations per picture of its own (operator new), %.2f with the JPEG library's"
      " (%llu pictures)\n",
      double(m.live_total.new_allocations) / double(m.encoded), double(m.live_total.allocations) / double(m.encoded),
      (unsigned long long)m.encoded);
  // Per picture, not per frame: how many frames get a picture depends on
  // how fast the browser acknowledges, not on this code. The picture being
  // made when the window closes may be counted in part: one more allowed.
  EXPECT_LE(m.live_total.new_allocations, kPerPicture * (m.encoded + 1));
  expect_none_per_frame(m);
}

}  // namespace
