// Start-up of the ROS link: node, camera parameters, registration with the
// coordinating node, the node's topics, and the link thread.
#include <system_error>
#include <thread>

#include "common/debug_text.h"
#include "common/log.h"
#include "ros-link/centrum.h"
#include "ros-link/param_value.h"
#include "ros-link/ros_link.h"
#include "ros_error.h"
#include "ros_node.h"
#include "topics.h"

namespace ros_link {
namespace {

// Builds the text as label, colon and text, so a failure reads, for example, "register_new_camera:
// ...".
ImageTrackerError labelled(std::string_view label, std::string_view text) {
  return ros_error(std::string(label) + ": " + std::string(text));
}

// A decoded answer, or the call's label with what went wrong.
template <class T>
TrackerResult<T> with_label(std::string_view label, q2::Result<T, std::string> r) {
  if (!r) return q2::Err(labelled(label, r.error()));
  return std::move(r).value();
}

// The camera's private parameters, in the master's order, as commands.
TrackerStatus send_parameter_commands(const RosNode& node, const std::string& name, q2::Sender<TrackerCommand>& tx) {
  Q2_DEBUG(kRosLogTarget, "getting ROS parameters");
  auto names = node.param_names();
  if (!names) return q2::Err(ros_error(std::move(names).error()));
  // Only names under "/<name>/" are considered. For example, for a camera named cam1,
  // "/cam1/exposure" gives the suffix "exposure"; all other names are skipped.
  const std::string prefix = "/" + name + "/";
  for (const auto& full : *names) {
    if (!full.starts_with(prefix)) continue;
    auto handle = node.resolve(full);
    if (!handle) return q2::Err(labelled("debug parameter", handle.error()));
    // This extra read of the parameter happens only when debug logging is enabled for the target.
    // It does not replace the checked read below.
    if (q2::log::enabled(q2::log::Level::Debug, kRosLogTarget)) {
      auto v = node.get_param(*handle);
      Q2_DEBUG(kRosLogTarget, "got ros parameter {}: {}", q2::escape_for_log(full),
               v ? "Ok(" + v->debug() + ")" : "Err(" + q2::debug_str(v.error()) + ")");
    }
    std::string_view suffix = std::string_view(full).substr(prefix.size());
    // An unknown name under the camera's prefix fails start-up instead of being skipped.
    if (!is_camera_parameter(suffix))
      return q2::Err(ImageTrackerErrorKind::msg("uknown parameter starts with my prefix: " + std::string(suffix)));
    Q2_TRY(auto value, with_label(parameter_read_label(suffix), node.get_param(*handle)));
    Q2_TRY(auto command, parameter_command(suffix, value));
    // A send fails only when the receiving end of the command channel is gone.
    if (!tx.send(std::move(command))) return q2::Err(ros_error("SendError(..)"));
  }
  return {};
}

// Waits for the service, then asks the master for its provider.
TrackerResult<ServiceClient> centrum_client(const RosNode& node, ServiceSpec spec, const RosLinkOptions& options) {
  // Resolves the name, waits up to service_wait for a provider, and then asks the master for the
  // address. Each step's error text goes through ros_error.
  auto resolved = node.resolve(spec.name);
  if (!resolved) return q2::Err(ros_error(std::move(resolved).error()));
  auto waited = node.wait_for_service(*resolved, options.service_wait);
  if (!waited) return q2::Err(ros_error(std::move(waited).error()));
  auto c = node.service_client(spec);
  if (!c) return q2::Err(ros_error(std::move(c).error()));
  return std::move(c).value();
}

}  // namespace

// The channels are created first so that parameter commands can queue in tx_command before
// anything reads them. The steps then run in order: start the node, send the parameters, check the
// version, register, create the command and set_image clients, log the version, fetch the listen
// address, start the topics and start the link thread. Any failure returns before the thread
// exists.
TrackerResult<RosLink> RosInfo::create(std::string_view camera_name, std::string_view version, uint32_t width,
                                       uint32_t height, std::optional<uint8_t> bins, RosLinkOptions options) {
  using namespace centrum;
  std::string name = ros_link::ros_name(camera_name);
  auto [tx_to_ros, rx_to_ros] = q2::make_unbounded<ToRos>();
  auto [tx_command, rx_command] = q2::make_unbounded<TrackerCommand>();

  auto started = RosNode::start(kRosNodeName, options.master_connect_timeout);
  if (!started) return q2::Err(ros_error(std::move(started).error()));
  std::shared_ptr<RosNode> node = std::move(started).value();

  Q2_TRY_VOID(send_parameter_commands(*node, name, tx_command));

  const auto timeout = options.call_timeout;
  Q2_DEBUG(kRosLogTarget, "connecting to centrum (ROS service {})", kGetVersion.name);
  Q2_TRY(auto version_client, centrum_client(*node, kGetVersion, options));
  Q2_TRY(auto version_body, with_label("get centrum_version", version_client.call(empty_request(), timeout)));
  Q2_TRY(auto centrum_version, with_label("get centrum_version", decode_string_answer(version_body)));
  Q2_INFO(kRosLogTarget, "connected to centrum {}", q2::escape_for_log(centrum_version));

  Q2_TRY(auto register_client, centrum_client(*node, kRegisterNewCamera, options));
  auto info_json = camera_registration_info_json(width, height, bins);
  auto register_request = register_new_camera_request(name, info_json, node->name(), node->host());
  Q2_TRY(auto register_body, with_label("register_new_camera", register_client.call(register_request, timeout)));
  Q2_TRY(auto port, with_label("register_new_camera", decode_port_answer(register_body)));
  // Registration is accepted only when the answer's port is exactly -1.
  if (port != -1) return q2::Err(ImageTrackerErrorKind::msg("expected port -1"));

  Q2_TRY(auto commands_client, centrum_client(*node, kGetAndClearCommands, options));
  Q2_TRY(auto set_image_client, centrum_client(*node, kSetImage, options));

  Q2_TRY(auto log_client, centrum_client(*node, kLogMessage, options));
  auto log_request = log_message_request(name, log_message_time(std::chrono::system_clock::now()),
                                         "using quillet2 " + std::string(version));
  Q2_TRY(auto log_body, with_label("log_message", log_client.call(log_request, timeout)));
  Q2_TRY_VOID(with_label("log_message", decode_empty_answer(log_body)));

  Q2_TRY(auto address_client, centrum_client(*node, kGetListenAddress, options));
  Q2_TRY(auto address_body, with_label("get_listen_address", address_client.call(empty_request(), timeout)));
  Q2_TRY(auto address_json, with_label("get_listen_address", decode_string_answer(address_body)));
  // A decode_addr_info error is wrapped directly and carries no call label.
  auto address = decode_addr_info(address_json);
  if (!address) return q2::Err(ImageTrackerError(std::move(address).error()));
  Q2_DEBUG(kRosLogTarget, "centrum listen_address {}", debug(*address));

  // The topics and services also get tx_command, so their handlers can queue commands too.
  Q2_TRY(auto publisher, start_topics_and_services(*node, name, tx_command, options));

  RosInfo info;
  info.ros_name = name;
  info.node = node;
  info.image_raw_publisher = std::move(publisher);
  info.get_and_clear_commands_client = std::move(commands_client);
  info.set_image_client = std::move(set_image_client);
  info.log_message_client = std::move(log_client);
  info.tx_tracker_command = std::move(tx_command);
  info.rx_to_ros.emplace(std::move(rx_to_ros));
  info.call_timeout = timeout;
  // Starting a thread can throw system_error, which is turned into an IoError from its code. The
  // thread is detached and owns the moved RosInfo, so nothing joins it.
  try {
    std::thread(ros_link_thread, std::move(info)).detach();
  } catch (const std::system_error& e) {
    return q2::Err(ImageTrackerError(q2::IoError::from_errno(e.code().value())));
  }
  // The caller gets the sending end towards ROS and the receiving end of the commands.
  return RosLink{std::move(name), listen_address(*address), std::move(tx_to_ros), std::move(rx_command)};
}

RosInfo::RosInfo(RosInfo&&) noexcept = default;
RosInfo& RosInfo::operator=(RosInfo&&) noexcept = default;
RosInfo::~RosInfo() = default;

}  // namespace ros_link
