/*
 * Tests the debug rendering of parameter values, and the mapping from a parameter name suffix and
 * its value to a tracker command or an error.
 */
#include "ros-link/param_value.h"

#include <gtest/gtest.h>

namespace ros_link {
namespace {

TEST(ParamValue, DebugRendering) {
  // Nested values render recursively, with struct keys and strings quoted and their quotes
  // escaped.
  ParamValue nested{ParamValue::Struct{{"a", ParamValue{int32_t{1}}},
                                       {"b\"", ParamValue{ParamValue::Array{ParamValue{true}, ParamValue{0.5}}}}}};
  EXPECT_EQ(nested.debug(), R"(Struct({"a": Int(1), "b\"": Array([Bool(true), Double(0.5)])}))");
  EXPECT_EQ(ParamValue{std::string("x\ny")}.debug(), R"(String("x\ny"))");
  EXPECT_EQ(ParamValue{6.0}.debug(), "Double(6.0)");
  ParamValue bytes{ParamValue::Base64{{1, 255}}};
  EXPECT_EQ(bytes.debug(), "Base64([1, 255])");
}

TEST(ParameterCommand, KindsMustMatch) {
  struct Case {
    const char* suffix;
    ParamValue value;
    const char* result;  // command debug or error display
  };
  // Each known suffix needs one exact kind: a double for gain_db, an int for exposure_usec and a
  // bool for external_trigger. A near match such as Int(6) is refused rather than converted. Any
  // other suffix, including one with a slash or the empty one, is an unknown-parameter error.
  const Case cases[] = {
      {"gain_db", {6.0}, "SetGainDb(6.0)"},
      {"gain_db", {int32_t{6}}, "RosClientError: 'could not convert to double: Int(6)'"},
      {"exposure_usec", {int32_t{5000}}, "SetExposureUsec(5000)"},
      {"exposure_usec", {5000.0}, "RosClientError: 'could not convert to int: Double(5000.0)'"},
      {"external_trigger", {false}, "SetExternalTrigger(false)"},
      {"external_trigger", {std::string("true")}, R"(RosClientError: 'could not convert to bool: String("true")')"},
      {"sub/gain_db", {6.0}, "uknown parameter starts with my prefix: sub/gain_db"},
      {"", {6.0}, "uknown parameter starts with my prefix: "},
  };
  for (const auto& c : cases) {
    auto r = parameter_command(c.suffix, c.value);
    EXPECT_EQ(r.ok() ? debug(*r) : r.error().display(), c.result) << c.suffix;
    // is_camera_parameter must agree with the outcome: true when a command or a conversion error
    // comes back, false for an unknown suffix.
    EXPECT_EQ(is_camera_parameter(c.suffix), r.ok() || r.error().kind().is(ImageTrackerErrorKind::Tag::RosClientError));
  }
  // Only gain_db has a label of its own; the others use the suffix itself.
  EXPECT_EQ(parameter_read_label("gain_db"), "read gain");
  EXPECT_EQ(parameter_read_label("exposure_usec"), "exposure_usec");
  EXPECT_EQ(parameter_read_label("external_trigger"), "external_trigger");
}

}  // namespace
}  // namespace ros_link
