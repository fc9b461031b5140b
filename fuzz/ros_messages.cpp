// The bodies the ROS link decodes from its peers, the first byte choosing
// which: the trigger-clock model and frame-offset topics, the coordinating
// node's service answers, TCPROS connection headers and the listen address
// the coordinating node hands out.
#include <span>

#include "fuzz_support.h"
#include "ros-link/centrum.h"
#include "ros-link/registration.h"
#include "ros-link/service_client.h"
#include "ros-link/topic_messages.h"

namespace {

// A subscription sees the body's length and at most its first 16 bytes.
std::span<const uint8_t> head(std::span<const uint8_t> body) { return body.first(std::min<size_t>(body.size(), 16)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  q2_fuzz::LogLines log;
  std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: {
      auto m = ros_link::decode_trigger_clock_model(head(body), body.size());
      q2_fuzz::check(m.ok() == (body.size() == 16), "a clock model is 16 bytes");
      break;
    }
    case 1: {
      auto m = ros_link::decode_frame_offset(head(body), body.size());
      q2_fuzz::check(m.ok() == (body.size() == 8), "a frame offset is 8 bytes");
      break;
    }
    case 2:
      (void)ros_link::centrum::decode_string_answer(body);
      break;
    case 3:
      (void)ros_link::centrum::decode_port_answer(body);
      break;
    case 4:
      (void)ros_link::centrum::decode_empty_answer(body);
      break;
    case 5: {
      auto fields = ros_link::decode_connection_header(body);
      if (fields.ok()) {
        std::vector<std::pair<std::string_view, std::string_view>> views(fields->begin(), fields->end());
        auto encoded = ros_link::encode_connection_header(views);
        q2_fuzz::check(encoded.size() >= 4 && std::equal(encoded.begin() + 4, encoded.end(), body.begin(), body.end()),
                       "a decoded connection header encodes to the same bytes");
      }
      break;
    }
    case 6: {
      auto addr = ros_link::decode_addr_info(q2_fuzz::as_text(body.data(), body.size()));
      if (addr.ok()) {
        (void)ros_link::listen_address(*addr);
        (void)ros_link::debug(*addr);
      } else {
        (void)addr.error().display();
      }
      break;
    }
  }
  return 0;
}
