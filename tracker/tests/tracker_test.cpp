// The tracker through its link seam: real channels in place of the ROS
// link, a real Unix datagram peer in place of the coordinating node.
#include "tracker/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "common/log.h"
#include "datagram_bytes.h"
#include "socket_peer.h"

namespace tracker {
namespace {

using Tag = ImageTrackerErrorKind::Tag;
using namespace std::chrono_literals;

// from_link is given this frame size, and a frame of any other width is refused.
constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;

// The tracker reads this clock. Rig resets it, and tests move it forward to cross the
// periodic-image interval.
std::chrono::steady_clock::time_point g_now{};
std::chrono::steady_clock::time_point fake_now() { return g_now; }

// A flat gray frame, optionally with a bright 3x3 spot at (sx, sy).
camera::CameraFrame make_frame(uint64_t number, uint32_t w = kW, uint32_t h = kH, int sx = -1, int sy = -1) {
  camera::CameraFrame f;
  f.roi.width = w;
  f.roi.height = h;
  f.stride = w + 3;  // rows padded: the tracker must honour the row step
  f.image_data.assign(size_t{f.stride} * h, 50);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) f.image_data[y * f.stride + x] = static_cast<uint8_t>(50 + ((x + 2 * y) % 3));
  if (sx >= 0)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) f.image_data[(sy + dy) * f.stride + sx + dx] = dx == 0 && dy == 0 ? 250 : 180;
  f.host_frame_number = number;
  // The fixed host time of 1.7e9 s is the base for the acquire time in the timing trace.
  f.host_timestamp = camera::Timestamp(std::chrono::seconds(1'700'000'000));
  return f;
}

using testing::at;

// Wires a tracker to real channels and a Unix peer and keeps every channel end, so tests can feed
// commands and inspect what goes out.
struct Rig {
  testing::SocketPeer peer = testing::SocketPeer::unix_peer();
  q2::Sender<TrackerCommand> tx_cmd;
  q2::Receiver<ToRos> rx_ros;
  q2::Receiver<wire::CamArg> rx_cam;
  q2::Sender<wire::CamArg> tx_cam;  // a second sender, as the browsers hold
  std::optional<Vireon> tracker;
  uint64_t next = 1;

  // Resetting g_now gives every Rig the same start time. The camera queue holds 100, which the
  // full-queue tests fill exactly.
  explicit Rig(std::string ros_name = "cam_1", std::optional<uint8_t> bins = std::nullopt) {
    g_now = std::chrono::steady_clock::time_point(1h);
    auto [tc, rc] = q2::make_unbounded<TrackerCommand>();
    auto [tr, rr] = q2::make_unbounded<ToRos>();
    auto [tcam, rcam] = q2::make_bounded<wire::CamArg>(100);
    tx_cmd = std::move(tc);
    rx_ros = std::move(rr);
    rx_cam = std::move(rcam);
    tx_cam = tcam;
    auto t = Vireon::from_link(RosLink{std::move(ros_name), peer.address(), std::move(tr), std::move(rc)}, kW, kH,
                               TrackingConfig::default_config(), std::move(tcam), bins, &fake_now);
    // If construction fails, tracker stays empty and error holds the reason, so tests that check
    // error must not touch tracker.
    if (t.ok())
      tracker.emplace(std::move(t).value());
    else
      error.emplace(std::move(t).error());
  }
  std::optional<ImageTrackerError> error;

  std::vector<DisplayPoint> frame(int sx = -1, int sy = -1) {
    // next rises by one per frame, so host frame numbers run 1, 2, 3 and so on.
    auto r = tracker->process_frame(make_frame(next++, kW, kH, sx, sy));
    EXPECT_TRUE(r.ok()) << r.error().kind().debug();
    // A failed frame yields an empty vector so the test can go on to its next check.
    return r.ok() ? std::move(r).value() : std::vector<DisplayPoint>{};
  }
  void command(TrackerCommand c) { ASSERT_TRUE(tx_cmd.send(std::move(c)).ok()); }
  void learn() {
    while (!tracker->background().running()) frame();
  }
};

// Frames 1 to 20 send nothing. Frame 21 sends a header-only datagram of 58 bytes.
TEST(Tracker, DatagramsStartWithTheTwentyFirstFrameAndCarryTheHostNumber) {
  Rig rig;
  for (int i = 1; i <= 20; ++i) {
    EXPECT_TRUE(rig.frame().empty());
    EXPECT_TRUE(rig.peer.empty()) << "frame " << i;
  }
  // The offset is applied while frame 21 is processed, as that frame's one command.
  rig.command(cmd::SetFrameOffset{7});
  auto none = rig.frame();  // frame 21: searched, nothing found; takes the offset
  EXPECT_TRUE(none.empty());
  auto dg = rig.peer.receive();
  ASSERT_TRUE(dg);
  EXPECT_EQ(dg->size(), 58u);
  EXPECT_EQ(at<uint32_t>(*dg, 46), 21u);
  EXPECT_EQ(rig.tracker->frame_offset(), 7u);

  auto pts = rig.frame(20, 30);  // frame 22
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_NEAR(pts[0].x, 20.0f, 0.5f);
  EXPECT_NEAR(pts[0].y, 30.0f, 0.5f);
  dg = rig.peer.receive();
  ASSERT_TRUE(dg);
  ASSERT_EQ(dg->size(), 116u);
  EXPECT_EQ(at<uint32_t>(*dg, 46), 22u);  // the camera's number, not 22 - 7
  EXPECT_EQ(at<uint32_t>(*dg, 50), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dg->data()) + 1, (*dg)[0]), "cam_1");
}

TEST(Tracker, TimingTrace) {
  Rig rig;
  rig.learn();
  {
    q2::log::Capture cap("trace");
    rig.frame();
    EXPECT_TRUE(cap.contains("cam_1 0 ")) << ::testing::PrintToString(cap.messages());
    EXPECT_TRUE(cap.contains(": acquire NaN msec, preprocess "));
  }
  rig.command(cmd::SetFrameOffset{20});
  rig.frame();
  // With gain 1.0 and offset 1699999000, frame n maps to n + 1699999000 s.
  rig.command(cmd::SetTriggerClockModel{{1.0, 1'699'999'000.0}});
  rig.frame();
  q2::log::Capture cap("trace");
  rig.frame();  // host number 24, offset 20: n = 4, acquire = 1.7e9 - (4 + 1699999000) s
  EXPECT_TRUE(cap.contains("cam_1 4 4: ")) << ::testing::PrintToString(cap.messages());
  // 1.7e9 − 1699999004 = 996 s, which prints as 996000.0 msec.
  EXPECT_TRUE(cap.contains(": acquire 996000.0 msec, preprocess "));
}

TEST(Tracker, ImageSizeChangedLeavesStateUntouched) {
  Rig rig;
  rig.learn();
  rig.command(cmd::SetGainDb{4.0});
  // Moving time forward by 1 s makes a periodic image due. The empty ROS channel then shows that a
  // refused frame sends nothing.
  g_now += 1s;
  auto r = rig.tracker->process_frame(make_frame(99, kW + 1, kH));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().kind().is(Tag::ImageSizeChanged));
  EXPECT_TRUE(rig.tracker->background().running());
  q2::RecvStatus s;
  // A refused frame sends no image, no camera command and no datagram.
  EXPECT_FALSE(rig.rx_ros.try_recv(&s));
  EXPECT_FALSE(rig.rx_cam.try_recv(&s));
  EXPECT_TRUE(rig.peer.empty());
  // The command is still queued for the next good frame.
  rig.frame();
  auto cam = rig.rx_cam.try_recv(&s);
  ASSERT_TRUE(cam);
  EXPECT_EQ(*cam, wire::CamArg(wire::CamArg::SetGain{4.0}));
}

TEST(Tracker, ShortFrameIsRefusedBeforeReadingIt) {
  Rig rig;
  auto f = make_frame(1);
  // The buffer is one byte short of stride × height.
  f.image_data.resize(f.image_data.size() - 1);
  auto r = rig.tracker->process_frame(f);
  ASSERT_FALSE(r.ok());
  // The background model is still empty, so the frame's pixels were never used.
  EXPECT_TRUE(rig.tracker->background().is_empty());
}

TEST(Tracker, OneCommandPerFrameForwardedInOrder) {
  Rig rig;
  // SetExpectedTriggerFramerate has no camera counterpart, so its frame forwards nothing, which is
  // the nullopt below. It still uses up a frame.
  const TrackerCommand cmds[] = {
      cmd::SetGainDb{2.5},           cmd::SetExpectedTriggerFramerate{100.f}, cmd::SetExposureUsec{1500},
      cmd::SetExternalTrigger{true}, cmd::SetExternalTrigger{false},          cmd::Quit{}};
  for (const auto& c : cmds) rig.command(c);
  const std::optional<wire::CamArg> expected[] = {
      wire::CamArg::SetGain{2.5},
      std::nullopt,
      wire::CamArg::SetExposureTime{1500.0},
      wire::CamArg::SetTriggerMode{camera::TriggerMode::On},
      wire::CamArg::SetTriggerMode{camera::TriggerMode::Off},
      wire::CamArg::DoQuit{},
  };
  for (const auto& want : expected) {
    rig.frame();
    q2::RecvStatus s;
    auto got = rig.rx_cam.try_recv(&s);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(rig.rx_cam.try_recv(&s));  // at most one per frame
  }
}

// The camera-command queue's handler may itself wait for the frame thread,
// which runs the tracker: a full queue must not hold the tracker. The
// settings wait in the tracker and follow, in order, once there is room.
TEST(Tracker, FullCameraCommandQueueHoldsSettingsWithoutWaiting) {
  Rig rig;
  // Fills the bounded queue with DoQuit until try_send fails.
  while (rig.tx_cam.try_send(wire::CamArg::DoQuit{}).ok()) {
  }
  rig.command(cmd::SetGainDb{1.5});
  rig.command(cmd::SetExposureUsec{900});
  auto frames = std::async(std::launch::async, [&] {
    rig.frame();
    rig.frame();
  });
  // The 60 s limit turns a blocked tracker into a failure instead of a hung test.
  const bool went_on = frames.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(went_on) << "the tracker waits for room in the camera-command queue";
  q2::RecvStatus s;
  std::vector<wire::CamArg> got;
  while (auto c = rig.rx_cam.try_recv(&s)) got.push_back(std::move(*c));  // frees a waiting tracker too
  // Waiting here makes sure both frames have finished before the channel is checked again,
  // whichever way the wait above ended.
  frames.wait();
  if (!went_on) return;
  // Exactly 100 items, all filler, shows that neither held setting got in while the queue stayed
  // full.
  ASSERT_EQ(got.size(), size_t(100));
  EXPECT_EQ(got.back(), wire::CamArg(wire::CamArg::DoQuit{}));

  rig.frame();  // the held settings go out now, oldest first
  EXPECT_EQ(rig.rx_cam.try_recv(&s), wire::CamArg(wire::CamArg::SetGain{1.5}));
  EXPECT_EQ(rig.rx_cam.try_recv(&s), wire::CamArg(wire::CamArg::SetExposureTime{900.0}));
  EXPECT_FALSE(rig.rx_cam.try_recv(&s));
}

// At the end of the run the camera-command handler ends before the frame
// thread. Settings it can no longer take (held ones and new ones) are then
// dropped, the frame itself is still tracked, and nothing is offered again.
// While the run goes on, a gone handler is an error.
TEST(Tracker, SettingsRefusedByAGoneHandler) {
  struct Row {
    const char* what;
    std::function<bool()> run_ending;
    bool dropped;
  };
  // Only a predicate that returns true makes a gone handler drop settings. Without a predicate, or
  // with one that returns false, it is an error.
  const Row rows[] = {
      {"no predicate", nullptr, false},
      {"the run goes on", [] { return false; }, false},
      {"the run is ending", [] { return true; }, true},
  };
  constexpr const char* kNotForwarded = " not forwarded: its handler has ended (the run is ending)";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    if (row.run_ending) rig.tracker->set_run_ending(row.run_ending);
    rig.learn();
    while (rig.tx_cam.try_send(wire::CamArg::DoQuit{}).ok()) {
    }
    rig.command(cmd::SetGainDb{1.5});
    rig.frame();  // the queue is full: the setting is held
    // Closing the receiver makes the handler gone. Quit adds a DoQuit that also has to be
    // forwarded.
    rig.rx_cam.close();
    rig.command(cmd::Quit{});

    std::optional<q2::log::Capture> cap(std::in_place, "debug");
    // The spot at (20, 30) shows the frame is still tracked when settings are dropped.
    auto r = rig.tracker->process_frame(make_frame(rig.next++, kW, kH, 20, 30));
    if (!row.dropped) {
      ASSERT_FALSE(r.ok());
      ASSERT_TRUE(r.error().kind().is(Tag::RosClientError));
      EXPECT_EQ(*r.error().kind().text(), "SendError(\"...\")");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().kind().debug();
    EXPECT_EQ(r.value().size(), 1u);  // the frame's point
    // The held SetGain and the new DoQuit are each logged once at debug level, oldest first.
    EXPECT_EQ(cap->messages(), (std::vector<std::string>{"camera command SetGain(1.5)" + std::string(kNotForwarded),
                                                         "camera command DoQuit" + std::string(kNotForwarded)}));
    // A fresh capture checks that nothing is offered a second time.
    cap.emplace("debug");
    rig.frame();
    EXPECT_EQ(cap->messages(), std::vector<std::string>{});  // nothing held any more
    rig.command(cmd::SetExposureUsec{900});
    rig.frame();
    // A setting that arrives after the handler is gone is dropped on its own frame with the same
    // message.
    EXPECT_EQ(cap->messages(),
              (std::vector<std::string>{"camera command SetExposureTime(900)" + std::string(kNotForwarded)}));
  }
}

// The commands are queued together and take effect one per frame, in queue order.
TEST(Tracker, TrackerOwnCommands) {
  Rig rig;
  rig.learn();
  rig.command(cmd::SetCollectingBackground{false});
  rig.command(cmd::SetTriggerClockModel{{1e-3, 2.0}});
  rig.command(cmd::SetTriggerClockModel{{std::nan(""), 5.0}});
  rig.command(cmd::GetImage{});
  rig.command(cmd::TakeBackground{});

  rig.frame();
  EXPECT_FALSE(rig.tracker->config().do_update_background_model);
  rig.frame();
  // The first field is the gain and the second is the offset.
  EXPECT_EQ(rig.tracker->clock_model(), (TriggerClockModel{1e-3, 2.0}));
  rig.frame();
  EXPECT_FALSE(rig.tracker->clock_model());  // a NaN gain clears the model
  rig.frame();
  q2::RecvStatus s;
  auto img = rig.rx_ros.try_recv(&s);
  ASSERT_TRUE(img);
  ASSERT_TRUE(std::holds_alternative<RequestedImage>(*img));
  // The requested image is packed at kW × kH bytes, without the frame's row padding.
  EXPECT_EQ(std::get<RequestedImage>(*img).image.data.size(), size_t{kW} * kH);
  EXPECT_TRUE(rig.tracker->background().running());
  rig.frame();
  // TakeBackground takes effect on the next frame and empties the model.
  EXPECT_TRUE(rig.tracker->background().is_empty());
}

TEST(Tracker, PeriodicImageOnlyAfterMoreThan200ms) {
  Rig rig;
  q2::RecvStatus s;
  // Exactly 200 ms is not enough, because the image needs strictly more.
  g_now += 200ms;
  rig.frame();
  EXPECT_FALSE(rig.rx_ros.try_recv(&s));
  g_now += 1ns;
  rig.frame();
  auto img = rig.rx_ros.try_recv(&s);
  ASSERT_TRUE(img);
  ASSERT_TRUE(std::holds_alternative<PeriodicImage>(*img));
  const RosImage& m = std::get<PeriodicImage>(*img).image;
  EXPECT_EQ(m.width, kW);
  EXPECT_EQ(m.height, kH);
  EXPECT_EQ(m.step, kW);
  EXPECT_EQ(m.encoding, "mono8");
  auto src = make_frame(0);
  EXPECT_EQ(m.data[kW + 5], src.image_data[src.stride + 5]);  // rows packed
  rig.frame();
  EXPECT_FALSE(rig.rx_ros.try_recv(&s));  // the interval restarts
}

TEST(Tracker, ClosedChannelsAreErrors) {
  {
    Rig rig;
    // Replacing tx_cmd with a default Sender drops the only sender, so reading commands fails with
    // TryRecvError.
    rig.tx_cmd = q2::Sender<TrackerCommand>();
    auto r = rig.tracker->process_frame(make_frame(1));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().kind().is(Tag::TryRecvError));
  }
  {
    Rig rig;
    // Quit gives the tracker a camera command to forward. Its receiver is closed and no run-ending
    // predicate is set, so the send is an error.
    rig.command(cmd::Quit{});
    rig.rx_cam.close();
    auto r = rig.tracker->process_frame(make_frame(1));
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().kind().is(Tag::RosClientError));
    EXPECT_EQ(*r.error().kind().text(), "SendError(\"...\")");
  }
  {
    Rig rig;
    rig.rx_ros.close();
    // Moving time forward by 1 s makes a periodic image due, and sending it hits the closed ROS
    // channel.
    g_now += 1s;
    auto r = rig.tracker->process_frame(make_frame(1));
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().kind().is(Tag::RosClientError));
    EXPECT_EQ(*r.error().kind().text(), "SendError(..)");
  }
}

TEST(Tracker, ConstructionRefusesLongNamesAndMissingPeer) {
  // A 30-character name is refused as InputTooLong, and a 29-character name is accepted.
  Rig long_name(std::string(30, 'n'));
  ASSERT_TRUE(long_name.error);
  EXPECT_TRUE(long_name.error->kind().is(Tag::InputTooLong));
  Rig ok_name(std::string(29, 'n'));
  EXPECT_FALSE(ok_name.error);
}

TEST(Tracker, BinsFromEnvironment) {
  struct Row {
    const char* value;
    std::optional<uint8_t> bins;
    const char* error;
  };
  const Row rows[] = {
      {nullptr, std::nullopt, nullptr},
      {"+2", 2, nullptr},
      {"1", 1, nullptr},
      {"256", std::nullopt, "could not parse to bins: number too large to fit in target type"},
      {"-1", std::nullopt, "could not parse to bins: invalid digit found in string"},
      {"", std::nullopt, "could not parse to bins: cannot parse integer from empty string"},
      {"3", std::nullopt, "unsupported pixel binning factor 3 (1 or 2 are supported)"},
      {"\xff", std::nullopt, "received not unicode env var"},
  };
  for (const Row& r : rows) {
    if (r.value)
      ::setenv("STRIX_BIN_PIXELS", r.value, 1);
    else
      ::unsetenv("STRIX_BIN_PIXELS");
    auto b = bins_from_env();
    if (r.error) {
      ASSERT_FALSE(b.ok()) << r.value;
      EXPECT_EQ(b.error().kind().display(), r.error);
    } else {
      ASSERT_TRUE(b.ok()) << (r.value ? r.value : "unset");
      EXPECT_EQ(b.value(), r.bins);
    }
  }
  ::unsetenv("STRIX_BIN_PIXELS");
}

TEST(Tracker, SetConfigRebuildsTheMask) {
  Rig rig;
  TrackingConfig c = TrackingConfig::default_config();
  // A circle of radius 0 leaves no valid pixels, so the spot at (20, 30) is not reported.
  c.valid_region = CircleParams{10, 10, 0};  // excludes everything
  ASSERT_TRUE(rig.tracker->set_config(c).ok());
  EXPECT_EQ(rig.tracker->valid_region(), Shape(CircleParams{10, 10, 0}));
  rig.learn();
  EXPECT_TRUE(rig.frame(20, 30).empty());
  // reset_background empties the model that learn() filled.
  ASSERT_TRUE(rig.tracker->reset_background().ok());
  EXPECT_TRUE(rig.tracker->background().is_empty());
}

}  // namespace
}  // namespace tracker
