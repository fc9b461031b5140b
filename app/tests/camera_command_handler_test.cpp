/*
 * Tests handle_camera_command and camera_command_loop, which apply browser camera commands.
 * Settings go to a fake camera and then into the shared-state store, recording and tracking
 * switches become messages on the frame queue, and tracker configurations are parsed before being
 * forwarded. The fixture builds a store with one listener, a frame queue the test reads, and a
 * context with a fixed local time. run() applies commands in order on a fresh io_context and
 * returns the state records the listener saw. Further tests cover refusals, template bounds, long
 * names handled by the real frame thread, back-pressure and a lost frame-queue reader.
 */
#include <gtest/gtest.h>

#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands/camera_command_loop.h"
#include "camera/testing/fake_camera.h"
#include "camera_command_test_time.h"
#include "child_stdout.h"
#include "common/log.h"
#include "common/log_quote.h"
#include "common/testing/temp_dir.h"
#include "frame_thread_rig.h"
#include "tracker/config_yaml.h"

namespace {

using app::test_time::at_19_45_12_on_13_december_2026;

using app::Msg;
using camera::AutoMode;
using camera::TriggerMode;
using camera::TriggerSelector;
using wire::CamArg;
using wire::SharedState;
namespace fs = std::filesystem;

// The tail that every camera error's debug text ends with; it is appended to the expected log
// lines.
constexpr const char* kNoTrace = ", State { next_error: None, backtrace: None })";

// The default tracker configuration with only alpha changed, so texts made with different alpha
// values differ.
std::string config_text(float alpha) {
  auto cfg = tracker::TrackingConfig::default_config();
  cfg.alpha = alpha;
  return tracker::serialize_tracking_config(cfg);
}

// A camera that always reports its exposure auto mode as Off.
class ExposureAutoStaysOff : public camera::testing::FakeCamera {
 public:
  using FakeCamera::FakeCamera;
  // Lets a test check that the handler keeps the mode the camera reads back rather than the mode
  // it requested.
  camera::CamResult<AutoMode> exposure_auto() override { return AutoMode::Off; }
};

class CameraCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake camera shares cam_ with the test. Its calls and queued failures stay visible
    // through cam() even after use_camera swaps the camera object.
    use_camera(std::make_shared<camera::testing::FakeCamera>(cam_));

    wire::SharedState s;
    s.format_str = (dir_ / "movie%Y%m%d_%H%M%S.fmf").string();
    s.camera_name = "Fake-0001";
    s.gain = wire::RangedValue::gain(0.0, 0.0, 24.0);
    s.exposure_time = wire::RangedValue::exposure_time(10000.0, 10.0, 1000000.0);
    s.trigger_selector = TriggerSelector::FrameStart;
    s.image_width = 640;
    s.image_height = 480;
    // The last-set text and the actual configuration start out equal, as after a successful set,
    // so a later refused text can be checked against both.
    s.last_set_exp_config.buf = s.actual_exp_config_yaml = config_text(0.01f);
    store_ = std::make_shared<app::StateStore>(s);
    // The listener is added before any command runs, so every state event the tests produce is
    // seen.
    changes_ = store_->add_listener();
    auto [tx, rx] = q2::make_bounded<Msg>(app::kFrameQueueCapacity);
    ctx_.store = store_;
    ctx_.msg_tx = std::move(tx);
    frames_ = std::move(rx);
    // The fixed clock makes templates expand to known names such as movie20261213_194512.fmf.
    ctx_.local_time = at_19_45_12_on_13_december_2026;
  }

  void use_camera(std::shared_ptr<camera::Camera> cam) { ctx_.camera = std::move(cam); }

  // Applies the commands one after another as the loop does, and returns the
  // records of the state events they produced.
  std::vector<wire::SharedState> run(std::vector<wire::CamArg> cmds) {
    boost::asio::io_context ioc;
    boost::asio::co_spawn(
        ioc,
        [&]() -> boost::asio::awaitable<void> {
          // Commands are awaited one at a time in a single coroutine, so each finishes before the
          // next starts.
          for (auto& c : cmds) co_await app::handle_camera_command(ctx_, std::move(c));
        },
        boost::asio::detached);
    // Returns once the coroutine has finished, because nothing else is posted to this io_context.
    ioc.run();
    return events();
  }
  std::vector<wire::SharedState> events() {
    std::vector<wire::SharedState> out;
    while (auto c = changes_.try_recv()) out.push_back(std::move(c->new_state));
    return out;
  }
  std::vector<Msg> sent() {
    std::vector<Msg> out;
    while (auto m = frames_.try_recv()) out.push_back(std::move(*m));
    return out;
  }
  wire::SharedState state() const { return store_->get(); }

  camera::testing::FakeCameraState& cam() { return *cam_; }
  // State of the fake camera that outlives any camera object built on it.
  std::shared_ptr<camera::testing::FakeCameraState> cam_ = std::make_shared<camera::testing::FakeCameraState>();
  q2::testing::TempDir tmp_{"q2-camera-commands"};
  // A reference into tmp_, which is declared earlier and so is constructed first.
  const fs::path& dir_ = tmp_.path();
  std::shared_ptr<app::StateStore> store_;
  q2::Receiver<ui_server::StateChange<wire::SharedState>> changes_;
  q2::Receiver<Msg> frames_;
  app::CameraCommandContext ctx_;
  // Captures log records from construction on, so SetUp and every run are recorded.
  q2::log::Capture log_;
};

TEST_F(CameraCommands, SettingsWithoutReadBack) {
  struct Row {
    wire::CamArg cmd;
    const char* call;
    std::function<bool(const wire::SharedState&)> shows;
  };
  const std::vector<Row> rows = {
      {wire::CamArg::SetGain{2.5}, "set_gain(2.5)", [](const wire::SharedState& s) { return s.gain.current == 2.5; }},
      {wire::CamArg::SetExposureTime{500.0}, "set_exposure_time(500)",
       [](const wire::SharedState& s) { return s.exposure_time.current == 500.0; }},
      {wire::CamArg::SetTriggerMode{TriggerMode::On}, "set_trigger_mode(On)",
       [](const wire::SharedState& s) { return s.trigger_mode == TriggerMode::On; }},
      {wire::CamArg::SetTriggerSelector{TriggerSelector::FrameBurstStart}, "set_trigger_selector(FrameBurstStart)",
       [](const wire::SharedState& s) { return s.trigger_selector == TriggerSelector::FrameBurstStart; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd.debug());
    auto events = run({r.cmd});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(r.shows(events[0]));
    // The last camera call's text shows the value passed, for example set_gain(2.5).
    EXPECT_EQ(cam().calls().back(), r.call);
    // The same value again is applied to the camera, and sends nothing.
    const size_t calls = cam().calls().size();
    EXPECT_TRUE(run({r.cmd}).empty());
    EXPECT_EQ(cam().calls().size(), calls + 1);
    // The record still holds the value set by the first run.
    EXPECT_TRUE(r.shows(state()));
  }
  EXPECT_TRUE(sent().empty());
  // The first log line of the whole test is the handling line for the first row's command.
  EXPECT_EQ(log_.messages().front(), "handling camera command SetGain(2.5)");
}

TEST_F(CameraCommands, RefusedValueKeepsStateAndSendsNoEvent) {
  struct Row {
    wire::CamArg cmd;
    const char* op;
    const char* line;
  };
  const Row rows[] = {
      {wire::CamArg::SetGain{2.5}, "set_gain", "setting gain: "},
      {wire::CamArg::SetExposureTime{500.0}, "set_exposure_time", "setting exposure_time: "},
      {wire::CamArg::SetTriggerMode{TriggerMode::On}, "set_trigger_mode", "setting trigger_mode: "},
      {wire::CamArg::SetTriggerSelector{TriggerSelector::AcquisitionStart}, "set_trigger_selector",
       "setting trigger_selector: "},
      {wire::CamArg::SetExposureAuto{AutoMode::Once}, "set_exposure_auto", "setting exposure_auto: "},
      {wire::CamArg::SetGainAuto{AutoMode::Continuous}, "set_gain_auto", "setting gain_auto: "},
  };
  const wire::SharedState before = state();
  for (const auto& r : rows) {
    // fail_next makes only the named operation's next call fail with the given message, so the
    // following commands see a working camera.
    cam().fail_next(r.op, camera::CameraErrorKind("refused"));
    EXPECT_TRUE(run({r.cmd}).empty()) << r.op;
  }
  EXPECT_TRUE(state() == before);
  // Outside the camera's range: the fake refuses it like a real camera.
  EXPECT_TRUE(run({wire::CamArg::SetGain{100.0}}).empty());
  EXPECT_EQ(state().gain.current, 0.0);

  auto records = log_.records();
  // Each refused row leaves two records, the handling line and the error; the out-of-range gain
  // adds two more.
  ASSERT_EQ(records.size(), 2 * std::size(rows) + 2);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(records[2 * i].level, q2::log::Level::Info);
    EXPECT_EQ(records[2 * i].message, "handling camera command " + rows[i].cmd.debug());
    EXPECT_EQ(records[2 * i + 1].level, q2::log::Level::Error);
    EXPECT_EQ(records[2 * i + 1].target, "tarsio");
    // The expected error is the setting's prefix followed by the camera error's debug form, which
    // ends with kNoTrace.
    EXPECT_EQ(records[2 * i + 1].message, std::string(rows[i].line) + "Error(Msg(\"refused\")" + kNoTrace);
  }
  EXPECT_TRUE(run({wire::CamArg::SetGain{3.0}}).size() == 1);  // the next command is handled normally
}

TEST_F(CameraCommands, AutoModesShowWhatTheCameraReports) {
  // The read-back gives Continuous, so the record changes and one event is sent.
  auto events = run({wire::CamArg::SetGainAuto{AutoMode::Continuous}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].gain_auto, AutoMode::Continuous);

  // The camera answers Off after Once: the record keeps Off, nothing is sent.
  use_camera(std::make_shared<ExposureAutoStaysOff>(cam_));
  EXPECT_TRUE(run({wire::CamArg::SetExposureAuto{AutoMode::Once}}).empty());
  EXPECT_EQ(state().exposure_auto, AutoMode::Off);
  EXPECT_EQ(cam().calls().back(), "set_exposure_auto(Once)");

  // The read-back fails: the requested mode is shown, with an error line.
  use_camera(std::make_shared<camera::testing::FakeCamera>(cam_));
  cam().fail_next("exposure_auto", camera::CameraErrorKind("gone"));
  events = run({wire::CamArg::SetExposureAuto{AutoMode::Once}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].exposure_auto, AutoMode::Once);
  EXPECT_EQ(log_.messages().back(),
            std::string("after setting exposure_auto, error getting: Error(Msg(\"gone\")") + kNoTrace);
  cam().fail_next("gain_auto", camera::CameraErrorKind("gone"));
  // With gain_auto's read-back failing, setting Off still changes the record from Continuous and
  // sends one event.
  EXPECT_TRUE(run({wire::CamArg::SetGainAuto{AutoMode::Off}}).size() == 1);
  EXPECT_EQ(log_.messages().back(),
            std::string("after setting gain_auto, error getting: Error(Msg(\"gone\")") + kNoTrace);
}

TEST_F(CameraCommands, RecordingStartsOnceWithTheTemplateName) {
  // The second SetIsRecording(true) finds recording already on: it sends no event and no second
  // StartFMF, and leaves only its handling line.
  auto events = run({wire::CamArg::SetIsRecording{true}, wire::CamArg::SetIsRecording{true}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].is_recording);
  EXPECT_FALSE(events[0].recording_filename.has_value());
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 1u);
  auto* start = std::get_if<Msg::StartFMF>(&msgs[0].v);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->path, (dir_ / "movie20261213_194512.fmf").string());
  // No SetRecordingFps was sent, so the start uses the frame rate the record began with, Fps20.
  EXPECT_EQ(start->fps, wire::RecordingFps::Fps20);
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"handling camera command SetIsRecording(true)",
                                                       "changed recording value: do_recording=true",
                                                       "handling camera command SetIsRecording(true)"}));

  // A new template and frame rate apply to the next movie. The name goes to
  // frame_process_thread as the template gives it, also when a file of that
  // name exists: the free name is chosen where the file is made.
  std::ofstream(dir_ / "second19.fmf") << "keep";
  // At 19:45, second%H.fmf gives second19.fmf, the name of the file just written.
  events = run({wire::CamArg::SetFormatStr{(dir_ / "second%H.fmf").string()},
                wire::CamArg::SetRecordingFps{wire::RecordingFps::Fps5}, wire::CamArg::SetIsRecording{false},
                wire::CamArg::SetIsRecording{true}});
  // Four events, one each for the template, the frame rate, recording off and recording on, since
  // each changes the record.
  EXPECT_EQ(events.size(), 4u);
  msgs = sent();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Msg::StopFMF>(msgs[0].v));
  start = std::get_if<Msg::StartFMF>(&msgs[1].v);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->path, (dir_ / "second19.fmf").string());
  EXPECT_EQ(start->fps, wire::RecordingFps::Fps5);
  EXPECT_FALSE(state().recording_filename.has_value());
}

// The event loop never searches the file system for a movie name: names
// the file system refuses, and starts that follow each other within one
// second, each go to frame_process_thread as one StartFMF with the name the
// template gives.
TEST_F(CameraCommands, MovieNamesAreLeftToTheFrameThread) {
  // The symlink points to itself, so no path through it resolves. The 300-byte name is longer than
  // the 255-byte name limit of common Linux file systems.
  fs::create_symlink("loop", dir_ / "loop");
  const std::string refused[] = {(dir_ / (std::string(300, 'a') + ".fmf")).string(),
                                 (dir_ / "loop" / "movie.fmf").string()};
  for (const std::string& name : refused) {
    auto events = run(
        {wire::CamArg::SetFormatStr{name}, wire::CamArg::SetIsRecording{true}, wire::CamArg::SetIsRecording{false}});
    ASSERT_EQ(events.size(), 3u) << name;
    EXPECT_TRUE(events[1].is_recording);
    auto msgs = sent();
    ASSERT_EQ(msgs.size(), 2u);
    auto* start = std::get_if<Msg::StartFMF>(&msgs[0].v);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->path, name);
  }
  // At the fixed time 19:45:12, movie%S gives movie12.fmf for every start in the burst.
  run({wire::CamArg::SetFormatStr{(dir_ / "movie%S.fmf").string()}});
  std::vector<wire::CamArg> burst;
  for (int i = 0; i < 5; ++i) {
    burst.push_back(wire::CamArg::SetIsRecording{true});
    burst.push_back(wire::CamArg::SetIsRecording{false});
  }
  run(std::move(burst));
  int starts = 0;
  for (const Msg& m : sent()) {
    if (auto* start = std::get_if<Msg::StartFMF>(&m.v)) {
      ++starts;
      EXPECT_EQ(start->path, (dir_ / "movie12.fmf").string());
    }
  }
  // Five on/off pairs give five StartFMF, all carrying the same name.
  EXPECT_EQ(starts, 5);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // only the loop
}

TEST_F(CameraCommands, UnusableTemplateStartsNoRecording) {
  const std::pair<std::string, std::string> rows[] = {
      {"movie%Q.fmf", "not starting a recording: template \"movie%Q.fmf\" has an unknown conversion \"%Q\""},
      {"movie%", "not starting a recording: template \"movie%\" ends inside a conversion"},
      {"", "not starting a recording: template \"\" gives an empty file name"},
  };
  for (const auto& [tmpl, line] : rows) {
    // Setting the template is accepted; it is refused only when a recording starts.
    run({wire::CamArg::SetFormatStr{tmpl}});
    EXPECT_TRUE(run({wire::CamArg::SetIsRecording{true}}).empty()) << tmpl;
    EXPECT_FALSE(state().is_recording);
    EXPECT_EQ(log_.records().back().level, q2::log::Level::Error);
    // The error line is the format_file_name message with "not starting a recording: " in front.
    EXPECT_EQ(log_.messages().back(), line);
  }
  EXPECT_TRUE(sent().empty());
  run({wire::CamArg::SetFormatStr{(dir_ / "ok.fmf").string()}});
  EXPECT_EQ(run({wire::CamArg::SetIsRecording{true}}).size(), 1u);
  EXPECT_EQ(sent().size(), 1u);
}

// Every browser gets the template with every state event, so its length is
// bounded; a refused one changes nothing and is logged with at most its
// first KiB.
TEST_F(CameraCommands, TemplateOfMoreThan4096BytesIsRefused) {
  // The SetUp template, restored before each row so that every row is a change from it.
  const std::string before = state().format_str.str();
  const std::string quarter_mb(256 * 1024, 'q');
  struct Row {
    std::string tmpl;
    bool taken;
  };
  // With the bound at 4096 bytes, the first row is exactly 4096 bytes and is taken, the second is
  // one byte longer and is refused, and the third is 1,000,000 bytes.
  const Row rows[] = {
      {std::string(app::kMaxFileNameTemplateBytes - 4, 'a') + ".fmf", true},
      {std::string(app::kMaxFileNameTemplateBytes - 3, 'b') + ".fmf", false},
      {[] {
         std::string t;
         for (int i = 0; i < 500000; ++i) t += "%c";
         return t;
       }(),
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tmpl.size());
    // Restoring the template first makes the next set a change, so a taken row sends an event.
    run({wire::CamArg::SetFormatStr{before}});
    const size_t logged = log_.records().size();
    auto events = run({wire::CamArg::SetFormatStr{r.tmpl}});
    if (r.taken) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].format_str, r.tmpl);
      EXPECT_EQ(log_.records().size(), logged + 1);  // "handling camera command ..."
      continue;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state().format_str, before);
    auto records = log_.records();
    ASSERT_EQ(records.size(), logged + 2);
    const auto& refusal = records.back();
    EXPECT_EQ(refusal.level, q2::log::Level::Error);
    EXPECT_EQ(refusal.target, "tarsio");
    ASSERT_LT(refusal.message.size(), 1024u + 100u);  // else the comparison would print it whole
    EXPECT_EQ(refusal.message, "file-name template refused, longer than 4096 bytes: " + q2::log_quote(r.tmpl));
    // log_quote cuts the template and states its full length in a "(first 1024 of N bytes)" note.
    EXPECT_NE(refusal.message.find(" of " + std::to_string(r.tmpl.size()) + " bytes)"), std::string::npos);
  }
  // The next movie is named from the template in force before.
  run({wire::CamArg::SetFormatStr{before}, wire::CamArg::SetFormatStr{quarter_mb}, wire::CamArg::SetIsRecording{true}});
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(std::get<Msg::StartFMF>(msgs[0].v).path, (dir_ / "movie20261213_194512.fmf").string());
}

// A template within the bound can still give a name of some 48 KB ("%c" is
// 24 bytes long): the recording starts, the file system refuses the name in
// frame_process_thread, and no error line quotes more than its first KiB.
TEST_F(CameraCommands, LongNameFromATemplateIsQuotedCutInEveryErrorLine) {
  // Starts from the directory path with a trailing separator, adds %c pairs while they fit, then
  // pads with x to exactly the bound.
  std::string tmpl = (dir_ / "").string();
  while (tmpl.size() + 2 <= app::kMaxFileNameTemplateBytes) tmpl += "%c";
  tmpl.resize(app::kMaxFileNameTemplateBytes, 'x');
  // Two events: the template change and the start.
  ASSERT_EQ(run({wire::CamArg::SetFormatStr{tmpl}, wire::CamArg::SetIsRecording{true}}).size(), 2u);
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 1u);
  const std::string name = std::get<Msg::StartFMF>(msgs[0].v).path;
  EXPECT_GT(name.size(), 45000u);

  // The real frame thread gets the StartFMF and refuses the name.
  app::testing::TrackerLink link;
  app::testing::FrameThreadEnds ends;
  app::FrameThreadArgs args = app::testing::frame_thread_args(32, 24, dir_ / "csv", app::kLiveFrameQueueCapacity, ends);
  args.start_barrier.reset();
  app::FrameThreadEnv env;
  env.build_tracker = link.builder();
  env.local_time = at_19_45_12_on_13_december_2026;
  ASSERT_TRUE(ends.msg_tx.send(std::move(msgs[0])).ok());
  ends.msg_tx.reset();  // the thread ends once it has taken the StartFMF
  std::string ended;
  std::thread([&] {
    // The thread's result is recorded only on failure, so an empty string means it ended normally
    // even though it refused the name.
    auto r = app::frame_process_thread(std::move(args), std::move(env));
    if (!r.ok()) ended = r.error().display();
  }).join();
  EXPECT_EQ(ended, "");

  std::vector<std::string> errors;
  for (const auto& r : log_.records())
    if (r.level <= q2::log::Level::Warn) errors.push_back(r.message);
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_LT(errors[0].size(), 1024u + 100u);
  // The file system's refusal is reported as os error 36 (File name too long), with the name
  // quoted cut to its first KiB.
  EXPECT_EQ(errors[0], "cannot record movie " + q2::log_quote(name) + ": File name too long (os error 36)");
  EXPECT_NE(errors[0].find("(first 1024 of " + std::to_string(name.size()) + " bytes)"), std::string::npos);
  // Neither the movie file nor the csv directory was made.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CameraCommands, SavingTrackingAlwaysForwarded) {
  // The repeated true sends no second event but is still forwarded, giving two messages.
  auto events = run({wire::CamArg::SetIsSavingTracking{true}, wire::CamArg::SetIsSavingTracking{true}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].is_saving_tracking);
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 2u);
  for (const auto& m : msgs) {
    auto* s = std::get_if<Msg::SetIsSavingTracking>(&m.v);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->value);
  }
}

// Every "on" of a switch carries a claim that stands until the switch is set
// again: only the newest movie or table may turn the shared switch off.
TEST_F(CameraCommands, EveryOnCarriesAClaimThatTheNextSettingWithdraws) {
  // Two starts with an off between them, so the off withdraws the first movie's claim.
  run({wire::CamArg::SetFormatStr{(dir_ / "m.fmf").string()}, wire::CamArg::SetIsRecording{true},
       wire::CamArg::SetIsRecording{false}, wire::CamArg::SetIsRecording{true}});
  run({wire::CamArg::SetIsSavingTracking{true}, wire::CamArg::SetIsSavingTracking{true}});
  std::vector<app::SwitchClaim> movies, tables;
  for (const auto& m : sent()) {
    if (auto* start = std::get_if<Msg::StartFMF>(&m.v)) movies.push_back(start->claim);
    if (auto* save = std::get_if<Msg::SetIsSavingTracking>(&m.v)) tables.push_back(save->claim);
  }
  ASSERT_EQ(movies.size(), 2u);
  EXPECT_FALSE(movies[0].stands());
  EXPECT_TRUE(movies[1].stands());
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_FALSE(tables[0].stands());
  EXPECT_TRUE(tables[1].stands());
  // Turning each switch off withdraws the newest claims as well.
  run({wire::CamArg::SetIsRecording{false}, wire::CamArg::SetIsSavingTracking{false}});
  EXPECT_FALSE(movies[1].stands());
  EXPECT_FALSE(tables[1].stands());
}

TEST_F(CameraCommands, SwitchesAndQuitChangeOnlyTheRecord) {
  // Only the first of each repeated command changes the record. DoQuit only sets do_quit, and none
  // of these commands reaches the camera or the frame queue.
  auto events =
      run({wire::CamArg::CamArgSetIsTracking{true}, wire::CamArg::CamArgSetIsTracking{true}, wire::CamArg::DoQuit{},
           wire::CamArg::DoQuit{}, wire::CamArg::SetRecordingFps{wire::RecordingFps::Maximum}});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].is_tracking);
  EXPECT_TRUE(events[1].do_quit);
  EXPECT_EQ(events[2].recording_framerate, wire::RecordingFps::Maximum);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(cam().calls().empty());
}

TEST_F(CameraCommands, TrackerConfigurationValidThenInvalid) {
  const std::string valid = config_text(0.25f);
  auto events = run({wire::CamArg::CamArgSetExpConfig{valid}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].last_set_exp_config.buf, valid);
  EXPECT_EQ(events[0].actual_exp_config_yaml, valid);
  EXPECT_EQ(events[0].last_set_exp_config.error_message, std::nullopt);
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 1u);
  auto* cfg = std::get_if<Msg::SetExpConfig>(&msgs[0].v);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->config.alpha, 0.25f);

  // Each invalid text leaves buf and the actual configuration at the last valid text and records
  // only the parser's message. The last row's expected message comes from parsing its first
  // document alone.
  const std::pair<std::string, std::string> invalid[] = {
      {"", "EOF while parsing a value"},
      {"# only a comment\n", "EOF while parsing a value"},
      {"alpha: [1, 2", "scan error"},
      {valid + "\n---\n" + valid, "deserializing from YAML containing more than one document is not supported"},
      {"alpha: 0.5\n---\n" + valid, tracker::deserialize_tracking_config("alpha: 0.5\n").error().description()},
  };
  for (const auto& [text, message] : invalid) {
    SCOPED_TRACE(text);
    run({wire::CamArg::CamArgSetExpConfig{text}});
    const wire::SharedState s = state();
    EXPECT_EQ(s.last_set_exp_config.error_message, message);
    EXPECT_EQ(s.last_set_exp_config.buf, valid);
    EXPECT_EQ(s.actual_exp_config_yaml, valid);
  }
  // After the last row, the recorded message is the missing-field error.
  EXPECT_NE(state().last_set_exp_config.error_message->find("missing field `"), std::string::npos);
  EXPECT_TRUE(sent().empty());
  // A rejected text is reported only in the record.
  for (const auto& r : log_.records()) EXPECT_EQ(r.level, q2::log::Level::Info) << r.message;
}

TEST_F(CameraCommands, BurstDoesNotBlockTheLoop) {
  // A small frame queue that nobody drains at first: the handler has to wait
  // for room, and the event loop must go on meanwhile.
  auto [msg_tx, msg_rx] = q2::make_bounded<Msg>(10);
  ctx_.msg_tx = std::move(msg_tx);
  auto [cmd_tx, cmd_rx] = q2::make_bounded<wire::CamArg>(200);
  constexpr int kCommands = 200;
  // The values alternate between true and false, so every command is a change, giving 200 state
  // events and 200 forwarded messages.
  for (int i = 0; i < kCommands; ++i) ASSERT_TRUE(cmd_tx.try_send(wire::CamArg::SetIsSavingTracking{i % 2 == 0}).ok());
  cmd_tx.reset();

  boost::asio::io_context ioc;
  boost::asio::co_spawn(ioc, app::camera_command_loop(std::move(cmd_rx), std::move(ctx_)), boost::asio::detached);
  std::vector<bool> received;
  std::thread frame_thread;
  // Another task on the same loop: it runs while the handler waits for room
  // and only then starts the frame queue's reader.
  std::function<void()> watch = [&] {
    // Reposts itself until the frame queue is full, which shows the loop kept running while the
    // handler waited; only then does it start the reader on its own thread.
    if (msg_rx.size() < 10) return boost::asio::post(ioc, watch);
    // The thread takes the receiver by move; received is read only after the join.
    frame_thread = std::thread([&, rx = std::move(msg_rx)]() mutable {
      while (auto m = rx.recv()) received.push_back(std::get<Msg::SetIsSavingTracking>(m->v).value);
    });
  };
  boost::asio::post(ioc, watch);
  ioc.run();  // ends when the command queue is drained and every message handed over
  ASSERT_TRUE(frame_thread.joinable());
  frame_thread.join();  // the loop's sender went with the loop: the queue ends

  ASSERT_EQ(received.size(), size_t(kCommands));
  for (int i = 0; i < kCommands; ++i) EXPECT_EQ(received[i], i % 2 == 0) << i;
  EXPECT_EQ(events().size(), size_t(kCommands));  // one state event per change
  // The last command, i = 199, is odd, so saving ends up off.
  EXPECT_FALSE(state().is_saving_tracking);
}

TEST(CameraCommandsDeath, LostFrameThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto cam = std::make_shared<camera::testing::FakeCameraState>();
  app::CameraCommandContext ctx;
  ctx.camera = std::make_shared<camera::testing::FakeCamera>(cam);
  ctx.store = std::make_shared<app::StateStore>(wire::SharedState{});
  auto [tx, rx] = q2::make_bounded<Msg>(10);
  ctx.msg_tx = std::move(tx);
  // Closing the receiver before the command makes the forwarding of SetIsSavingTracking fail.
  rx.close();
  const app::testing::ChildStdout out("camera-command");
  // The failed send ends the process with status 1 and names the message that could not be sent.
  EXPECT_EXIT(
      {
        out.leave_buffered_line();
        boost::asio::io_context ioc;
        boost::asio::co_spawn(ioc, app::handle_camera_command(ctx, wire::CamArg::SetIsSavingTracking{true}),
                              boost::asio::detached);
        ioc.run();
      },
      ::testing::ExitedWithCode(1), "send SetIsSavingTracking: sending on a closed channel");
  EXPECT_EQ(out.text(), app::testing::kBufferedLine);  // the end writes standard output out
}

}  // namespace
