/*
 * Builds the server-sent event text for one live frame: the JPEG as a Base64 data URL, then found
 * points, valid region, frame number, timestamp and name as JSON. build splits the text just after
 * "ck":, so one encoding serves every stream and for_stream only writes a connection id's digits
 * between head_ and tail_. build clears both parts first, so one FrameEventText can be rebuilt for
 * each frame.
 */
#include "live-view/frame_event.h"

#include <charconv>
#include <string_view>

#include "common/base64.h"
#include "common/json_string.h"
#include "common/overload.h"
#include "live-view/timestamp_text.h"

namespace live_view {
namespace {

constexpr std::string_view kHead =
    "event: http-video-streaming\ndata: {\"firehose_frame_data_url\":\"data:image/jpeg;base64,";

// Twenty chars hold any uint64_t in decimal (18446744073709551615 has twenty digits), so to_chars
// never runs out of room.
void append_uint(std::string& out, uint64_t v) {
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_valid_display(std::string& out, const std::optional<ValidRegionOverlay>& shape) {
  if (!shape) {
    out += "null";
    return;
  }
  std::visit(q2::Overload{
                 [&](const EverythingOverlay&) { out += "\"Everything\""; },
                 [&](const CircleOverlay& c) {
                   out += "{\"Circle\":{\"center_x\":";
                   append_uint(out, c.center_x);
                   out += ",\"center_y\":";
                   append_uint(out, c.center_y);
                   out += ",\"radius\":";
                   append_uint(out, c.radius);
                   out += "}}";
                 },
             },
             *shape);
}

}  // namespace

uint16_t saturating_u16(float v) {
  // The negated test sends NaN here too; other values truncate toward zero, so 479.99 gives 479
  // and 65534.99 gives 65534.
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

FrameEventText::FrameEventText(std::span<const uint8_t> jpeg, const FirehoseFrame& frame, Timestamp ts) {
  build(jpeg, frame, ts);
}

void FrameEventText::build(std::span<const uint8_t> jpeg, const FirehoseFrame& frame, Timestamp ts) {
  head_.clear();
  tail_.clear();
  // Base64 of n bytes takes (n + 2) / 3 * 4 chars, e.g. 8 for a 4-byte picture; 64 covers the
  // fixed fields and 14 each point.
  head_.reserve(kHead.size() + (jpeg.size() + 2) / 3 * 4 + 64 + frame.found_points.size() * 14);
  head_ += kHead;
  q2::base64_append(head_, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()),
                    q2::Base64Alphabet::Standard, true);
  head_ += "\",\"found_points\":[";
  bool first = true;
  for (const auto& p : frame.found_points) {
    if (!first) head_ += ',';
    first = false;
    head_ += '[';
    append_uint(head_, saturating_u16(p.x));
    head_ += ',';
    append_uint(head_, saturating_u16(p.y));
    head_ += ']';
  }
  head_ += "],\"valid_display\":";
  append_valid_display(head_, frame.valid_display);
  head_ += ",\"fno\":";
  append_uint(head_, frame.camera_frame.host_frame_number);
  head_ += ",\"ts\":\"";
  append_rfc3339(head_, ts);
  head_ += "\",\"ck\":";

  tail_ += ",\"name\":";
  if (frame.name)
    q2::append_json_string(tail_, *frame.name);
  else
    tail_ += "null";
  tail_ += "}\n\n";
}

q2::SharedText FrameEventText::for_stream(ConnectionId ck) const {
  char digits[20];
  const std::string_view number(digits, std::to_chars(digits, digits + sizeof digits, ck).ptr);
  return q2::SharedText::concat({head_, number, tail_});
}

}  // namespace live_view
