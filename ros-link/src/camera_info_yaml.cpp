// The text of a camera-info file.
#include <string>

#include "common/utf8.h"
#include "common/yaml_text.h"
#include "ros-link/camera_info.h"

namespace ros_link {
namespace {

// Characters a YAML reader refuses unescaped (outside the printable set) or
// takes for line breaks. The common rules leave some of them unquoted
// (0x07, 0x08, 0x0B, 0x0C, 0x1B, 0x7F) and all above 0x7F unescaped.
bool unreadable_raw(uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE ||
         cp == 0xFFFF;
}

void append_u_escape(std::string& out, uint32_t cp) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
}

// Double-quoted, every unreadable character escaped: the common rules'
// quoted form (forced by a control character put in front and cut off
// again) with the characters above 0x7F that it leaves raw escaped too.
std::string quoted_escaped(std::string_view t) {
  constexpr std::string_view kForced = "\"\\u0001";
  const std::string forced = q2::yaml::string_scalar("\x01" + std::string(t));
  const std::string_view body = std::string_view(forced).substr(kForced.size());
  std::string out = "\"";
  for (size_t i = 0; i < body.size();) {
    uint32_t cp = 0;
    size_t n = q2::utf8_sequence_len(body, i, &cp);
    if (n == 0) n = 1;  // not reached for decoded requests (they are UTF-8)
    if (cp > 0x7F && unreadable_raw(cp))
      append_u_escape(out, cp);
    else
      out.append(body.substr(i, n));
    i += n;
  }
  return out;
}

// The common scalar rules, except that text a reader could not take as it
// stands is always quoted with escapes.
std::string string_value(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    uint32_t cp = 0;
    size_t n = q2::utf8_sequence_len(t, i, &cp);
    if (n == 0) break;
    if (unreadable_raw(cp) && cp != 0x09 && cp != 0x0A && cp != 0x0D) return quoted_escaped(t);
    i += n;
  }
  return q2::yaml::string_scalar(t);
}

void write_matrix(q2::yaml::BlockWriter& w, std::string_view key, const RosMatrix& m) {
  w.open(0, key);
  w.entry(1, "rows", std::to_string(m.rows));
  w.entry(1, "cols", std::to_string(m.cols));
  if (m.data.empty()) {
    w.entry(1, "data", "[]");
    return;
  }
  w.open(1, "data");
  for (double v : m.data) w.item(2, q2::yaml::float_scalar(v));
}

}  // namespace

std::string camera_info_yaml(const RosCameraInfo& info) {
  q2::yaml::BlockWriter w;
  w.entry(0, "image_width", std::to_string(info.image_width));
  w.entry(0, "image_height", std::to_string(info.image_height));
  w.entry(0, "camera_name", string_value(info.camera_name));
  write_matrix(w, "camera_matrix", info.camera_matrix);
  w.entry(0, "distortion_model", string_value(info.distortion_model));
  write_matrix(w, "distortion_coefficients", info.distortion_coefficients);
  write_matrix(w, "rectification_matrix", info.rectification_matrix);
  write_matrix(w, "projection_matrix", info.projection_matrix);
  return std::move(w).text();
}

}  // namespace ros_link
