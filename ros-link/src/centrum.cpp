// Requests and answers of the coordinating node's services.
#include "ros-link/centrum.h"

#include <fmt/format.h>

#include "tcpros.h"

namespace ros_link::centrum {
namespace {

// Every answer decoder uses this, so an answer with trailing bytes is refused rather than partly
// read.
q2::Result<q2::Unit, std::string> require_end(const tcpros::Reader& r) {
  if (r.left() != 0) return q2::Err(fmt::format("answer has {} bytes left over", r.left()));
  return q2::Unit{};
}

const std::string kTooShort = "answer too short";

}  // namespace

std::vector<uint8_t> empty_request() { return {}; }

std::vector<uint8_t> register_new_camera_request(std::string_view ros_name, std::string_view camera_info_json,
                                                 std::string_view node_name, std::string_view host_name) {
  std::vector<uint8_t> out;
  // The 20 extra bytes are the u32 length in front of each of the five strings.
  out.reserve(20 + ros_name.size() + camera_info_json.size() + node_name.size() + host_name.size());
  tcpros::put_string(out, ros_name);
  tcpros::put_string(out, camera_info_json);
  tcpros::put_string(out, node_name);
  tcpros::put_string(out, host_name);
  // The fifth field goes out empty, as its zero length alone.
  tcpros::put_string(out, "");
  return out;
}

std::vector<uint8_t> log_message_request(std::string_view ros_name, float time, std::string_view message) {
  std::vector<uint8_t> out;
  // 12 = two string lengths plus the 4-byte f32.
  out.reserve(12 + ros_name.size() + message.size());
  tcpros::put_string(out, ros_name);
  tcpros::put_f32(out, time);
  tcpros::put_string(out, message);
  return out;
}

std::vector<uint8_t> get_and_clear_commands_request(std::string_view ros_name) {
  std::vector<uint8_t> out;
  tcpros::put_string(out, ros_name);
  return out;
}

std::vector<uint8_t> set_image_request(std::string_view ros_name, const RosImage& image) {
  std::vector<uint8_t> out;
  out.reserve(12 + ros_name.size() + image_msg_size(image));
  tcpros::put_string(out, ros_name);
  // Two zero u32 words go between the name and the image; with the name's length they make the 12
  // reserved bytes.
  tcpros::put_u32(out, 0);
  tcpros::put_u32(out, 0);
  write_image_msg(image, out);
  return out;
}

// An answer of exactly one string: fails when the string is cut short or bytes follow it.
q2::Result<std::string, std::string> decode_string_answer(std::span<const uint8_t> body) {
  tcpros::Reader r(body);
  std::string s;
  if (!r.string(&s)) return q2::Err(kTooShort);
  Q2_TRY_VOID(require_end(r));
  return s;
}

// The answer is one little i32, e.g. a port number, and nothing after it.
q2::Result<int32_t, std::string> decode_port_answer(std::span<const uint8_t> body) {
  tcpros::Reader r(body);
  int32_t port;
  if (!r.i32(&port)) return q2::Err(kTooShort);
  Q2_TRY_VOID(require_end(r));
  return port;
}

q2::Result<q2::Unit, std::string> decode_empty_answer(std::span<const uint8_t> body) {
  return require_end(tcpros::Reader(body));
}

// Splits the nanoseconds into whole seconds and a non-negative remainder before adding them. At
// -1.5 s: secs -1 and sub -500000000 become secs -2 and sub 500000000, which gives -1.5. The float
// keeps 24 significant bits, so large times are rounded.
float log_message_time(std::chrono::system_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t sub = ns % 1'000'000'000;
  if (sub < 0) {
    sub += 1'000'000'000;
    --secs;
  }
  double t = static_cast<double>(secs) + static_cast<double>(sub) * 1e-9;
  return static_cast<float>(t);
}

}  // namespace ros_link::centrum
