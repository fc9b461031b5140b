#pragma once
// The tracker's ROS link: start-up (node, camera parameters, registration
// with the coordinating node), and the link thread that carries images to
// ROS and polls the coordinating node for commands once a second.
//
//   auto link = RosInfo::create(camera_name, version, width, height, bins);
//   // link->rx_tracker_command: commands; link->tx_to_ros: images
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "ros-link/messages.h"
#include "ros-link/registration.h"
#include "ros-link/service_client.h"
#include "ros-link/tracker_types.h"

namespace ros_link {

class RosNode;  // the started ROS node (src/ros_node.h)

inline constexpr std::string_view kRosNodeName = "image_tracker_volant_quillet";
inline constexpr const char* kRosLogTarget = "image_tracker::ros";

struct RosLinkOptions {
  // How long start-up waits for each of the coordinating node's services.
  std::chrono::milliseconds service_wait{60'000};
  // How long one call of a coordinating node's service may take.
  std::chrono::milliseconds call_timeout{30'000};
  // How long the master gets to accept a connection before start-up gives up.
  std::chrono::milliseconds master_connect_timeout{5'000};
  // Called on the calibration service's handler thread before each
  // calibration is stored; tests hold a call here as a slow disk would.
  std::function<void()> before_calibration_store;
};

// Hands framed images (u32 length, then the body) to the image topic.
class ImagePublisher {
 public:
  virtual ~ImagePublisher() = default;
  // Queues the buffer and returns at once.
  virtual TrackerStatus publish(std::vector<uint8_t> framed) = 0;
};

// Why the link thread ended: the step ("get cam commands", "set_image",
// "error during periodic update", "publish image") and the error.
struct LinkEnd {
  std::string_view step;
  ImageTrackerError error;
  // "<step>: <error>"
  std::string message() const;
};

class RosInfo {
 public:
  // Starts the node and registers the camera with the coordinating node;
  // blocks for the whole start-up. The link thread runs when this returns.
  static TrackerResult<RosLink> create(std::string_view camera_name, std::string_view version, uint32_t width,
                                       uint32_t height, std::optional<uint8_t> bins, RosLinkOptions options = {});

  RosInfo(RosInfo&&) noexcept;
  RosInfo& operator=(RosInfo&&) noexcept;
  ~RosInfo();

  // The link thread's loop; returns only when the link ends.
  LinkEnd run();
  // One command poll: every command of the coordinating node's answer goes
  // on the tracker command channel.
  q2::Status<LinkEnd> periodic_update();

  std::string ros_name;
  std::shared_ptr<RosNode> node;
  std::unique_ptr<ImagePublisher> image_raw_publisher;  // null until the image topic is advertised
  ServiceClient get_and_clear_commands_client;
  ServiceClient set_image_client;
  ServiceClient log_message_client;
  q2::Sender<TrackerCommand> tx_tracker_command;
  std::optional<q2::Receiver<ToRos>> rx_to_ros;
  std::chrono::milliseconds call_timeout{30'000};

 private:
  RosInfo() = default;
};

// How long leaving the master at the end may take. Unregistering a node's
// few topics and services takes milliseconds from a master that answers;
// a hung master (or one behind a stalled link) never answers, and the
// process's end must not wait for it.
inline constexpr std::chrono::seconds kRosLeaveDeadline{3};

// Stops roscpp's threads and leaves the master, on a thread of its own that
// is waited for at most kRosLeaveDeadline (measured from the first call;
// later and concurrent calls wait for the same leave). Call before the
// process exits (before static objects are destroyed: roscpp's threads use
// them); nothing of ROS works afterwards. Does nothing when no node was
// started.
//
// True when roscpp's shutdown has finished. False past the deadline, after
// one warning line: roscpp is then still inside its shutdown, so the process
// must end with _exit, since static destructors would pull roscpp's objects
// away under it and atexit handlers (roscpp's own calls ros::shutdown again)
// would wait for it. When no thread can be started for the leave, the node
// leaves without unregistering at once: false after the same line, and the
// process ends the same way (roscpp's shutdown never runs).
bool shutdown_ros_node();

// The link thread's body: runs the loop, writes why it ended to standard
// error, and releases the link.
void ros_link_thread(RosInfo info);

// Handles one answer of get_and_clear_commands: sends a command per key
// ("get_im", "take_bg", "set", "quit"), logs what it does not handle.
TrackerStatus handle_commands_answer(std::string_view answer, std::string_view ros_name,
                                     q2::Sender<TrackerCommand>& tx);

}  // namespace ros_link
