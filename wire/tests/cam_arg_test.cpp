#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/cam_arg.h"

namespace {

using wire::CamArg;

// JSON text -> the command's debug text, or "error: " and the exact message.
std::string decode(const char* text) {
  auto r = CamArg::deserialize(nlohmann::json::parse(text));
  if (!r.ok()) return "error: " + r.error().display();
  return r->debug();
}

TEST(CamArgDecode, Table) {
  const std::string all13 =
      "one of `SetExposureTime`, `SetExposureAuto`, `SetGain`, `SetGainAuto`, `SetIsRecording`, "
      "`CamArgSetIsTracking`, `SetIsSavingTracking`, `CamArgSetExpConfig`, `SetFormatStr`, `SetRecordingFps`, "
      "`SetTriggerMode`, `SetTriggerSelector`, `DoQuit`";
  struct Row {
    const char* json;
    std::string want;
  };
  const Row rows[] = {
      {R"("DoQuit")", "DoQuit"},
      {R"({"DoQuit":null})", "DoQuit"},
      {R"({"DoQuit":1})", "error: invalid type: integer `1`, expected unit"},
      {R"({"SetGain":3})", "SetGain(3)"},
      {R"({"SetGain":-1})", "SetGain(-1)"},
      {R"({"SetGain":2.5})", "SetGain(2.5)"},
      {R"({"SetExposureTime":1.5e3})", "SetExposureTime(1500)"},
      {R"({"SetExposureTime":18446744073709551615})", "SetExposureTime(18446744073709552000)"},
      {R"({"SetGain":"3"})", "error: invalid type: string \"3\", expected f64"},
      {R"({"SetGain":null})", "error: invalid type: null, expected f64"},
      {R"("SetGain")", "error: invalid type: unit variant, expected newtype variant"},
      {R"({"setgain":1})", "error: unknown variant `setgain`, expected " + all13},
      {R"({"SetGain":1,"SetExposureTime":2})", "error: invalid value: map, expected map with a single key"},
      {R"({})", "error: invalid value: map, expected map with a single key"},
      {R"(null)", "error: invalid type: null, expected string or map"},
      {R"(5)", "error: invalid type: integer `5`, expected string or map"},
      {R"([1])", "error: invalid type: sequence, expected string or map"},
      {R"(true)", "error: invalid type: boolean `true`, expected string or map"},
      {R"({"SetIsRecording":true})", "SetIsRecording(true)"},
      {R"({"CamArgSetIsTracking":false})", "CamArgSetIsTracking(false)"},
      {R"({"SetIsRecording":1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"SetIsSavingTracking":2.5})", "error: invalid type: floating point `2.5`, expected a boolean"},
      {R"({"SetIsRecording":null})", "error: invalid type: null, expected a boolean"},
      {R"({"SetFormatStr":""})", "SetFormatStr(\"\")"},
      {R"({"SetFormatStr":3e0})", "error: invalid type: floating point `3`, expected a string"},
      {R"({"CamArgSetExpConfig":"a: 1\nb: 'x'\u0000"})", R"(CamArgSetExpConfig("a: 1\nb: \'x\'\u{0}"))"},
      {R"({"SetGainAuto":"Once"})", "SetGainAuto(Once)"},
      {R"({"SetExposureAuto":{"Continuous":null}})", "SetExposureAuto(Continuous)"},
      {R"({"SetGainAuto":"once"})", "error: unknown variant `once`, expected one of `Off`, `Once`, `Continuous`"},
      {R"({"SetGainAuto":{"Once":0}})", "error: invalid type: integer `0`, expected unit"},
      {R"({"SetGainAuto":{"Once":null,"Off":null}})", "error: invalid value: map, expected map with a single key"},
      {R"({"SetGainAuto":1e2})", "error: invalid type: floating point `100`, expected string or map"},
      {R"({"SetTriggerMode":"On"})", "SetTriggerMode(On)"},
      {R"({"SetTriggerMode":"Auto"})", "error: unknown variant `Auto`, expected `Off` or `On`"},
      {R"({"SetTriggerSelector":"FrameStart"})", "SetTriggerSelector(FrameStart)"},
      {R"({"SetTriggerSelector":"LineStart"})",
       "error: unknown variant `LineStart`, expected one of `AcquisitionStart`, `FrameStart`, `FrameBurstStart`"},
      {R"({"SetRecordingFps":"Fps20"})", "SetRecordingFps(Fps20)"},
      {R"({"SetRecordingFps":{"Maximum":null}})", "SetRecordingFps(Maximum)"},
      {R"({"SetRecordingFps":"Fps30"})",
       "error: unknown variant `Fps30`, expected one of `Maximum`, `Fps1`, `Fps2`, `Fps5`, `Fps10`, `Fps20`, `Fps100`"},
      {R"({" DoQuit":null})", "error: unknown variant ` DoQuit`, expected " + all13},
  };
  for (const auto& r : rows) EXPECT_EQ(decode(r.json), r.want) << r.json;
}

TEST(CamArgDecode, ValuesAreExact) {
  auto gain = CamArg::deserialize(nlohmann::json::parse(R"({"SetGain":3})"));
  ASSERT_TRUE(gain.ok());
  EXPECT_EQ(*gain, CamArg(CamArg::SetGain{3.0}));
  auto fmt = CamArg::deserialize(nlohmann::json::parse(R"({"SetFormatStr":""})"));
  EXPECT_EQ(*fmt, CamArg(CamArg::SetFormatStr{""}));
  auto mode = wire::deserialize_auto_mode(nlohmann::json("Continuous"));
  EXPECT_EQ(*mode, camera::AutoMode::Continuous);
}

TEST(CamArgDebug, Texts) {
  struct Row {
    CamArg arg;
    const char* text;
  };
  const Row rows[] = {
      {CamArg::SetGain{3.0}, "SetGain(3)"},
      {CamArg::SetGain{0.25}, "SetGain(0.25)"},
      {CamArg::SetExposureTime{1500.0}, "SetExposureTime(1500)"},
      {CamArg::SetExposureTime{-0.0}, "SetExposureTime(-0)"},
      {CamArg::SetExposureTime{1e-7}, "SetExposureTime(0.0000001)"},
      {CamArg::SetExposureAuto{camera::AutoMode::Continuous}, "SetExposureAuto(Continuous)"},
      {CamArg::SetIsRecording{true}, "SetIsRecording(true)"},
      {CamArg::SetIsSavingTracking{false}, "SetIsSavingTracking(false)"},
      {CamArg::SetRecordingFps{wire::RecordingFps::Fps100}, "SetRecordingFps(Fps100)"},
      {CamArg::SetTriggerSelector{camera::TriggerSelector::FrameBurstStart}, "SetTriggerSelector(FrameBurstStart)"},
      {CamArg::SetTriggerMode{camera::TriggerMode::Off}, "SetTriggerMode(Off)"},
      {CamArg::CamArgSetExpConfig{"l1\nl2\t\"q\" \\ \r\x1b \xce\xbc"},
       "CamArgSetExpConfig(\"l1\\nl2\\t\\\"q\\\" \\\\ \\r\\u{1b} \xce\xbc\")"},
      {CamArg::DoQuit{}, "DoQuit"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.arg.debug(), r.text);
  EXPECT_EQ(fmt::format("in cb: {}", CamArg(CamArg::SetGain{2.5})), "in cb: SetGain(2.5)");
  EXPECT_EQ(fmt::format("{}", wire::RecordingFps::Maximum), "Maximum");
}

TEST(RecordingFps, NamesInOrder) {
  const char* names[] = {"Maximum", "Fps1", "Fps2", "Fps5", "Fps10", "Fps20", "Fps100"};
  for (int i = 0; i < 7; ++i) {
    auto v = static_cast<wire::RecordingFps>(i);
    EXPECT_EQ(wire::name(v), names[i]);
    EXPECT_EQ(wire::recording_fps_from_name(names[i]), v);
  }
  EXPECT_EQ(wire::recording_fps_from_name("fps20"), std::nullopt);
}

}  // namespace
