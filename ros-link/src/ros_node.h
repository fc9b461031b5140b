#pragma once
// The process's ROS node on roscpp, and the master operations the link
// needs. roscpp's own log output goes through the program's logger.
//
// The node's handle is here for the parts that advertise and subscribe;
// roscpp runs their callbacks on its spinner thread, or, for a handle with a
// thread of its own, on that handle's thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ros-link/param_value.h"
#include "ros-link/service_client.h"

namespace ros {
class NodeHandle;
class AsyncSpinner;
}  // namespace ros

namespace ros_link {

// Stops the threads that run the node's callbacks and leaves the master
// (roscpp's shutdown, whose calls to the master wait for an answer without
// a time limit). Does nothing when no node was started. The process ends
// through shutdown_ros_node, which puts a deadline on this.
void leave_ros_without_deadline();

class RosNode {
 public:
  // Starts the node once per process (later calls give the same node). The
  // remapping arguments ("name:=value") come from the process's command
  // line. The master must accept a connection within `master_timeout` and
  // answer before anything that could wait for it forever.
  static q2::Result<std::shared_ptr<RosNode>, std::string> start(std::string_view node_name,
                                                                 std::chrono::milliseconds master_timeout);
  ~RosNode();

  // The node's full name ("/image_tracker_volant_quillet") and the host
  // name under which it is reachable.
  const std::string& name() const;
  const std::string& host() const;

  // Every name on the parameter server, absolute, in the master's order.
  q2::Result<std::vector<std::string>, std::string> param_names() const;
  q2::Result<ParamValue, std::string> get_param(const std::string& name) const;
  // The name resolved against the node's namespace and remappings.
  q2::Result<std::string, std::string> resolve(std::string_view name) const;

  struct LookupError {
    bool no_provider;  // the master knows no provider (yet)
    std::string text;
  };
  // The provider's "rosrpc://host:port".
  q2::Result<std::string, LookupError> lookup_service(const std::string& resolved_name) const;
  // Asks every 100 ms while the master knows no provider.
  q2::Result<q2::Unit, std::string> wait_for_service(const std::string& resolved_name,
                                                     std::chrono::milliseconds timeout) const;
  // Resolves the name and asks the master once for the provider's address.
  q2::Result<ServiceClient, std::string> service_client(ServiceSpec spec) const;

  ros::NodeHandle& handle();
  // A new handle whose subscriptions and services have a handler thread of
  // their own (their own callback queue and one thread spinning it): a slow
  // handler there delays no other. It lives as long as the node.
  ros::NodeHandle& handle_with_own_thread();
  // Stops the threads that run callbacks (at process exit).
  void stop_callbacks();

 private:
  struct HandlerThread;
  RosNode();
  std::unique_ptr<ros::NodeHandle> handle_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
  std::mutex handler_threads_mutex_;
  std::vector<std::unique_ptr<HandlerThread>> handler_threads_;  // guarded by handler_threads_mutex_
};

}  // namespace ros_link
