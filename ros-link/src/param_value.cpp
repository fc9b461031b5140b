// Parameter values and the camera's parameters as tracker commands.
#include "ros-link/param_value.h"

#include "common/debug_text.h"
#include "float_debug.h"

namespace ros_link {
namespace {

// Nested arrays and structs recurse through ParamValue::debug. An array of Int 1 and Double 2
// prints as "Array([Int(1), Double(2.0)])".
struct ParamValueDebug {
  std::string operator()(int32_t v) const { return "Int(" + std::to_string(v) + ")"; }
  std::string operator()(bool v) const { return v ? "Bool(true)" : "Bool(false)"; }
  std::string operator()(const std::string& v) const { return "String(" + q2::debug_str(v) + ")"; }
  std::string operator()(double v) const { return "Double(" + debug_f64(v) + ")"; }
  std::string operator()(const ParamValue::Array& a) const {
    std::string s = "Array([";
    // The separator goes before every element but the first, so an empty array prints as
    // "Array([])".
    for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + a[i].debug();
    return s + "])";
  }
  std::string operator()(const ParamValue::Struct& m) const {
    std::string s = "Struct({";
    // Members print in the order stored in the Struct vector, with each name quoted by debug_str.
    for (size_t i = 0; i < m.size(); ++i) s += (i ? ", " : "") + q2::debug_str(m[i].name) + ": " + m[i].value.debug();
    return s + "})";
  }
  std::string operator()(const ParamValue::Base64& b) const {
    std::string s = "Base64([";
    // Base64 payloads print as their decoded bytes in decimal, not as base64 text.
    for (size_t i = 0; i < b.bytes.size(); ++i) s += (i ? ", " : "") + std::to_string(b.bytes[i]);
    return s + "])";
  }
  std::string operator()(const ParamValue::DateTime& t) const { return "DateTime(" + q2::debug_str(t.text) + ")"; }
};

// The message names the wanted kind and the full debug text of the value that was received.
ImageTrackerError conversion_error(const char* what, const ParamValue& v) {
  return ImageTrackerErrorKind::ros_client_error(std::string("could not convert to ") + what + ": " + v.debug());
}

}  // namespace

std::string ParamValue::debug() const { return std::visit(ParamValueDebug{}, value); }

// The same three suffixes that parameter_command turns into commands.
bool is_camera_parameter(std::string_view suffix) {
  return suffix == "gain_db" || suffix == "exposure_usec" || suffix == "external_trigger";
}

// Only the gain has a label different from its suffix. The other two suffixes serve as their own
// labels.
std::string_view parameter_read_label(std::string_view suffix) {
  if (suffix == "gain_db") return "read gain";
  return suffix;  // "exposure_usec", "external_trigger"
}

// The value's kind must match exactly, with no widening. An Int 5 for "gain_db" is refused as
// "could not convert to double: Int(5)", and a Double for "exposure_usec" is refused likewise.
TrackerResult<TrackerCommand> parameter_command(std::string_view suffix, const ParamValue& v) {
  if (suffix == "gain_db") {
    if (auto* d = std::get_if<double>(&v.value)) return TrackerCommand{cmd::SetGainDb{*d}};
    return q2::Err(conversion_error("double", v));
  }
  if (suffix == "exposure_usec") {
    if (auto* i = std::get_if<int32_t>(&v.value)) return TrackerCommand{cmd::SetExposureUsec{*i}};
    return q2::Err(conversion_error("int", v));
  }
  if (suffix == "external_trigger") {
    if (auto* b = std::get_if<bool>(&v.value)) return TrackerCommand{cmd::SetExternalTrigger{*b}};
    return q2::Err(conversion_error("bool", v));
  }
  // Reached for any suffix other than the three above.
  return q2::Err(ImageTrackerErrorKind::msg("uknown parameter starts with my prefix: " + std::string(suffix)));
}

}  // namespace ros_link
