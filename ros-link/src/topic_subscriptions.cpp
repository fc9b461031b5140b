// The trigger-clock and frame-offset subscriptions on roscpp. roscpp hands
// each body to the callback (on the subscription's own handler thread, one
// message at a time); the callback decodes it and sends the tracker its
// command.
#include <ros/node_handle.h>
#include <ros/subscriber.h>

#include <boost/shared_ptr.hpp>

#include <vector>

#include "common/log.h"
#include "node_topics.h"
#include "raw_messages.h"

namespace ros_link {
namespace {

// Messages roscpp holds for the callback before it drops the oldest.
constexpr uint32_t kCallbackQueue = 100;

// The subscriptions last as long as the process: held here and never
// released (roscpp's shutdown ends them at exit). Start-up alone adds.
std::vector<ros::Subscriber>& subscriptions() {
  static auto* kept = new std::vector<ros::Subscriber>();
  return *kept;
}

// One subscription's handler. After a failed send (the tracker is gone) it
// stops for good, with `send_step` on standard error.
template <class Body, class Decode, class Command>
struct Handler {
  q2::Sender<TrackerCommand> tx;
  std::string_view send_step;
  Decode decode;
  Command command;
  std::shared_ptr<bool> stopped = std::make_shared<bool>(false);

  void operator()(const boost::shared_ptr<const Body>& m) {
    if (*stopped) return;
    auto value = decode(m->head_bytes(), m->length);
    if (!value) {
      Q2_ERROR(kRosLogTarget, "Failed to decode message: {}", value.error());
      return;
    }
    if (!tx.send(command(*value))) {
      *stopped = true;
      write_stderr_line(std::string(send_step) + ": SendError(..)");
    }
  }
};

template <class Body, class Decode, class Command>
TrackerStatus subscribe(RosNode& node, const std::string& topic, std::string_view label,
                        Handler<Body, Decode, Command> handler) {
  try {
    boost::function<void(const boost::shared_ptr<const Body>&)> callback = std::move(handler);
    auto subscriber = node.handle_with_own_thread().subscribe<Body>(topic, kCallbackQueue, callback);
    if (!subscriber) return q2::Err(ImageTrackerErrorKind::ros_client_error(std::string(label)));
    subscriptions().push_back(std::move(subscriber));
    return {};
  } catch (const std::exception& e) {
    return q2::Err(ImageTrackerErrorKind::ros_client_error(std::string(label) + ": " + e.what()));
  }
}

template <class Body, class Decode, class Command>
Handler<Body, Decode, Command> make_handler(const q2::Sender<TrackerCommand>& tx, std::string_view send_step,
                                            Decode decode, Command command) {
  return Handler<Body, Decode, Command>{tx, send_step, decode, command};
}

}  // namespace

TrackerStatus subscribe_trigger_clock(RosNode& node, const q2::Sender<TrackerCommand>& tx) {
  return subscribe(node, std::string(kTriggerClockTopic), "subscribe time model",
                   make_handler<rosraw::ClockModelBody>(
                       tx, "send clock model", decode_trigger_clock_model,
                       [](const TriggerClockModel& m) { return TrackerCommand{cmd::SetTriggerClockModel{m}}; }));
}

TrackerStatus subscribe_frame_offset(RosNode& node, const std::string& ros_name, const q2::Sender<TrackerCommand>& tx) {
  return subscribe(
      node, frame_offset_topic(ros_name), "subscribe frame offset",
      make_handler<rosraw::FrameOffsetBody>(tx, "send frame offset", decode_frame_offset, [](uint64_t offset) {
        return TrackerCommand{cmd::SetFrameOffset{offset}};
      }));
}

}  // namespace ros_link
