// The link thread: images to ROS, and a command poll once a second.
#include <unistd.h>

#include <thread>

#include "common/debug_text.h"
#include "common/log.h"
#include "ros-link/centrum.h"
#include "ros-link/ros_link.h"
#include "ros_error.h"
#include "tcpros.h"

namespace ros_link {
namespace {

using Clock = std::chrono::steady_clock;
// The poll cadence. A receive that returns nothing ends the inner loop at once, so commands are
// polled after every empty wait as well as after a full interval of traffic.
constexpr auto kPollInterval = std::chrono::seconds(1);

}  // namespace

// Gives the failing step, a colon and the error's display form, for example "publish image: ...".
std::string LinkEnd::message() const { return std::string(step) + ": " + error.display(); }

// Calls get_and_clear_commands for this camera, decodes the string answer and hands it to
// handle_commands_answer, which sends commands through tx_tracker_command. Each failure is
// labelled with its step and ends the link.
q2::Status<LinkEnd> RosInfo::periodic_update() {
  constexpr std::string_view kCall = "get cam commands";
  auto body = get_and_clear_commands_client.call(centrum::get_and_clear_commands_request(ros_name), call_timeout);
  if (!body) return q2::Err(LinkEnd{kCall, ros_error(std::move(body).error())});
  auto answer = centrum::decode_string_answer(*body);
  if (!answer) return q2::Err(LinkEnd{kCall, ros_error(std::move(answer).error())});
  auto handled = handle_commands_answer(*answer, ros_name, tx_tracker_command);
  if (!handled) return q2::Err(LinkEnd{"error during periodic update", std::move(handled).error()});
  return {};
}

LinkEnd RosInfo::run() {
  for (;;) {
    const auto last_update = Clock::now();
    while (Clock::now() - last_update < kPollInterval) {
      // Once the channel has closed and rx_to_ros has been reset, the loop only sleeps out the
      // interval, so command polling goes on once a second without images.
      if (!rx_to_ros) {
        std::this_thread::sleep_until(last_update + kPollInterval);
        break;
      }
      q2::RecvStatus status;
      auto msg = rx_to_ros->recv_for(kPollInterval, &status);
      // Empty means nothing arrived within the wait, so the loop goes straight to the command
      // poll.
      if (status == q2::RecvStatus::Empty) break;
      if (status == q2::RecvStatus::Closed) {
        Q2_ERROR(kRosLogTarget, "In RosInfo::run(), rx_to_ros channel disconnected. Did Vireon quit?");
        rx_to_ros.reset();
        break;
      }
      // A periodic image is framed as a u32 length followed by the message. If the topic is not
      // advertised, the image is dropped and the loop keeps receiving.
      if (auto* periodic = std::get_if<PeriodicImage>(&*msg)) {
        if (!image_raw_publisher) continue;  // the image topic is not advertised
        std::vector<uint8_t> framed;
        framed.reserve(4 + image_msg_size(periodic->image));
        tcpros::put_u32(framed, static_cast<uint32_t>(image_msg_size(periodic->image)));
        write_image_msg(periodic->image, framed);
        auto published = image_raw_publisher->publish(std::move(framed));
        if (!published) return LinkEnd{"publish image", std::move(published).error()};
      } else {
        const auto& requested = std::get<RequestedImage>(*msg);
        auto body = set_image_client.call(centrum::set_image_request(ros_name, requested.image), call_timeout);
        if (!body) return LinkEnd{"set_image", ros_error(std::move(body).error())};
        auto empty = centrum::decode_empty_answer(*body);
        if (!empty) return LinkEnd{"set_image", ros_error(std::move(empty).error())};
      }
    }
    auto updated = periodic_update();
    // A failed poll ends the link in the same way as a failed publish or set_image.
    if (!updated) return std::move(updated).error();
  }
}

// Runs on a detached thread and returns only after run has given up.
void ros_link_thread(RosInfo info) {
  LinkEnd end = info.run();
  // Standard error whatever the log filter says: the link is gone for good.
  // The error may quote the coordinating node: one line, controls escaped.
  std::string line = q2::escape_for_log(end.message()) + "\n";
  // The write result is ignored, because there is nowhere left to report a failure.
  ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  (void)n;
}

}  // namespace ros_link
