#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

#include "wire/shared_state.h"

namespace {

using wire::RangedValue;
using wire::SharedState;

std::string json_of(const SharedState& s) {
  std::string out;
  s.serialize(out);
  return out;
}

SharedState sample() {
  SharedState s;
  s.is_recording = true;
  s.format_str = "movie%Y%m%d_%H%M%S.fmf";
  s.camera_name = "Basler \"ace\" \\ cam \xc3\xa9/";
  s.recording_framerate = wire::RecordingFps::Fps20;
  s.gain_auto = camera::AutoMode::Continuous;
  s.gain = RangedValue::gain(3.5, 0.0, 24.0);
  s.exposure_auto = camera::AutoMode::Off;
  s.exposure_time = RangedValue::exposure_time(10000.0, 1.5e-7, 1e21);
  s.trigger_mode = camera::TriggerMode::On;
  s.trigger_selector = camera::TriggerSelector::FrameStart;
  s.image_width = 1280;
  s.image_height = 1024;
  s.measured_fps = 29.97f;
  s.last_set_exp_config = {"alpha: 0.1\nbad: [\x01\x7f", "scan error"};
  s.actual_exp_config_yaml = "alpha: 0.1\nshape: !Circle\n  radius: 5\n";
  return s;
}

TEST(SharedStateJson, GoldenText) {
  const char* want =
      R"({"is_recording":true,"format_str":"movie%Y%m%d_%H%M%S.fmf","camera_name":"Basler \"ace\" \\ cam é/",)"
      R"("recording_filename":null,"recording_framerate":"Fps20","gain_auto":"Continuous",)"
      R"("gain":{"name":"gain","unit":"dB","current":3.5,"min":0.0,"max":24.0},"exposure_auto":"Off",)"
      R"("exposure_time":{"name":"exposure time","unit":"μsec","current":10000.0,"min":1.5e-7,"max":1e21},)"
      R"("trigger_mode":"On","trigger_selector":"FrameStart","image_width":1280,"image_height":1024,)"
      R"("is_tracking":false,"do_quit":false,"measured_fps":29.97,"is_saving_tracking":false,)"
      "\"last_set_exp_config\":{\"buf\":\"alpha: 0.1\\nbad: [\\u0001\x7f\",\"error_message\":\"scan error\"},"
      R"("actual_exp_config_yaml":"alpha: 0.1\nshape: !Circle\n  radius: 5\n"})";
  auto got = json_of(sample());
  EXPECT_EQ(got, want);
  // U+03BC (CE BC), not the micro sign (C2 B5).
  EXPECT_NE(got.find("\"\xce\xbcsec\""), std::string::npos);

  // A JSON reader sees the same record, keys in field order.
  auto parsed = nlohmann::ordered_json::parse(got);
  const char* keys[] = {"is_recording",
                        "format_str",
                        "camera_name",
                        "recording_filename",
                        "recording_framerate",
                        "gain_auto",
                        "gain",
                        "exposure_auto",
                        "exposure_time",
                        "trigger_mode",
                        "trigger_selector",
                        "image_width",
                        "image_height",
                        "is_tracking",
                        "do_quit",
                        "measured_fps",
                        "is_saving_tracking",
                        "last_set_exp_config",
                        "actual_exp_config_yaml"};
  ASSERT_EQ(parsed.size(), 19u);
  size_t i = 0;
  for (auto& [k, v] : parsed.items()) EXPECT_EQ(k, keys[i++]);
  EXPECT_EQ(parsed["camera_name"], sample().camera_name);
  EXPECT_EQ(parsed["last_set_exp_config"]["buf"], sample().last_set_exp_config.buf);
}

TEST(SharedStateJson, InitialRecordAndNonFiniteNumbers) {
  SharedState s;
  s.exposure_time.current = std::numeric_limits<double>::infinity();
  s.measured_fps = std::numeric_limits<float>::quiet_NaN();
  auto got = json_of(s);
  EXPECT_NE(got.find(R"("recording_filename":null,"recording_framerate":"Fps20")"), std::string::npos);
  EXPECT_NE(got.find(R"("measured_fps":null)"), std::string::npos);
  EXPECT_NE(got.find(R"("current":null)"), std::string::npos);
  EXPECT_NE(got.find(R"("last_set_exp_config":{"buf":"","error_message":null})"), std::string::npos);
  s.measured_fps = 30.0f;
  EXPECT_NE(json_of(s).find(R"("measured_fps":30.0,)"), std::string::npos);
  // Appends to what the buffer holds.
  std::string buf = "data: ";
  s.serialize(buf);
  EXPECT_EQ(buf, "data: " + json_of(s));
}

TEST(SharedStateEquality, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    std::function<void(SharedState&)> change;
    bool equal;
  };
  const Row rows[] = {
      {"nothing", [](SharedState&) {}, true},
      {"gain 0.0 -> -0.0", [](SharedState& s) { s.gain.current = -0.0; }, true},
      {"fps 0 -> -0", [](SharedState& s) { s.measured_fps = -0.0f; }, true},
      {"fps", [](SharedState& s) { s.measured_fps = 1.0f; }, false},
      {"gain", [](SharedState& s) { s.gain.current = 1e-300; }, false},
      {"exposure max", [](SharedState& s) { s.exposure_time.max += 1; }, false},
      {"unit", [](SharedState& s) { s.gain.unit = "db"; }, false},
      {"error message present", [](SharedState& s) { s.last_set_exp_config.error_message = ""; }, false},
      {"buf", [](SharedState& s) { s.last_set_exp_config.buf += " "; }, false},
      {"recording_filename", [](SharedState& s) { s.recording_filename = ""; }, false},
      {"framerate", [](SharedState& s) { s.recording_framerate = wire::RecordingFps::Maximum; }, false},
      {"trigger", [](SharedState& s) { s.trigger_selector = camera::TriggerSelector::FrameBurstStart; }, false},
      {"do_quit", [](SharedState& s) { s.do_quit = true; }, false},
      {"width", [](SharedState& s) { s.image_width = 1; }, false},
      {"yaml", [](SharedState& s) { s.actual_exp_config_yaml = "x"; }, false},
  };
  SharedState base;
  base.gain = RangedValue::gain(0.0, 0.0, 10.0);
  for (const auto& r : rows) {
    SharedState changed = base;
    r.change(changed);
    EXPECT_EQ(changed == base, r.equal) << r.what;
  }
  // A NaN never equals anything, itself included: every commit counts.
  SharedState a = base;
  a.exposure_time.min = nan;
  SharedState b = a;
  EXPECT_FALSE(a == b);
  a = base;
  a.measured_fps = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(a == a);
}

}  // namespace
