#include "wire/shared_state.h"

#include <string_view>

#include "common/json_number.h"
#include "common/json_string.h"

namespace wire {
namespace {

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void append_optional(std::string& out, const std::optional<q2::SharedText>& s) {
  if (s)
    q2::append_json_string(out, *s);
  else
    out += "null";
}

// Enumeration names need no escaping.
void append_name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += '"';
}

}  // namespace

RangedValue RangedValue::gain(double current, double min, double max) {
  return RangedValue{"gain", "dB", current, min, max};
}

RangedValue RangedValue::exposure_time(double current, double min, double max) {
  return RangedValue{"exposure time", "\xCE\xBCsec", current, min, max};  // U+03BC, not the micro sign
}

void RangedValue::serialize(std::string& out) const {
  out += "{\"name\":";
  q2::append_json_string(out, name);
  out += ",\"unit\":";
  q2::append_json_string(out, unit);
  out += ",\"current\":";
  q2::append_json_f64(out, current);
  out += ",\"min\":";
  q2::append_json_f64(out, min);
  out += ",\"max\":";
  q2::append_json_f64(out, max);
  out += '}';
}

void ExpConfigSubmission::serialize(std::string& out) const {
  out += "{\"buf\":";
  q2::append_json_string(out, buf);
  out += ",\"error_message\":";
  append_optional(out, error_message);
  out += '}';
}

void SharedState::serialize(std::string& out) const {
  out.reserve(out.size() + 400 + format_str.size() + camera_name.size() + 2 * actual_exp_config_yaml.size());
  out += "{\"is_recording\":";
  append_bool(out, is_recording);
  out += ",\"format_str\":";
  q2::append_json_string(out, format_str);
  out += ",\"camera_name\":";
  q2::append_json_string(out, camera_name);
  out += ",\"recording_filename\":";
  append_optional(out, recording_filename);
  out += ",\"recording_framerate\":";
  append_name(out, name(recording_framerate));
  out += ",\"gain_auto\":";
  append_name(out, camera::name(gain_auto));
  out += ",\"gain\":";
  gain.serialize(out);
  out += ",\"exposure_auto\":";
  append_name(out, camera::name(exposure_auto));
  out += ",\"exposure_time\":";
  exposure_time.serialize(out);
  out += ",\"trigger_mode\":";
  append_name(out, camera::name(trigger_mode));
  out += ",\"trigger_selector\":";
  append_name(out, camera::name(trigger_selector));
  out += ",\"image_width\":";
  out += std::to_string(image_width);
  out += ",\"image_height\":";
  out += std::to_string(image_height);
  out += ",\"is_tracking\":";
  append_bool(out, is_tracking);
  out += ",\"do_quit\":";
  append_bool(out, do_quit);
  out += ",\"measured_fps\":";
  q2::append_json_f32(out, measured_fps);
  out += ",\"is_saving_tracking\":";
  append_bool(out, is_saving_tracking);
  out += ",\"last_set_exp_config\":";
  last_set_exp_config.serialize(out);
  out += ",\"actual_exp_config_yaml\":";
  q2::append_json_string(out, actual_exp_config_yaml);
  out += '}';
}

}  // namespace wire
