// The camera-calibration service on roscpp. roscpp runs the handler for
// each request on the service's own handler thread, one call at a time; the
// request arrives decoded.
#include <unistd.h>

#include <ros/node_handle.h>
#include <ros/service_server.h>

#include <stdexcept>

#include "common/debug_text.h"
#include "common/log.h"
#include "node_topics.h"
#include "raw_messages.h"

namespace ros_link {
namespace {

// Ends a call with the failure status and this text: roscpp answers every
// exception of a handler so (logging it) and closes the connection.
struct CallFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool handle_set_camera_info(const std::string& ros_name, const std::function<void()>& before_store,
                            rosraw::CameraInfoRequest& request, rosraw::CameraInfoResponse&) {
  if (!request.info) throw CallFailed(std::string(kParseFailure));
  if (before_store) before_store();
  RosCameraInfo info = std::move(*request.info);
  info.camera_name = ros_name;
  auto stored = store_camera_info(camera_info_dir(), ros_name, camera_info_yaml(info));
  if (!stored) {
    write_stderr_line(stored.error());
    throw CallFailed(stored.error());
  }
  return true;
}

}  // namespace

void write_stderr_line(std::string_view text) {
  std::string line = q2::escape_for_log(text) + "\n";
  ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  (void)n;
}

TrackerStatus advertise_camera_info_service(RosNode& node, const std::string& ros_name,
                                            std::function<void()> before_store) {
  const std::string name = ros_name + std::string(kSetCameraInfoSuffix);
  try {
    boost::function<bool(rosraw::CameraInfoRequest&, rosraw::CameraInfoResponse&)> handler =
        [ros_name, before_store = std::move(before_store)](rosraw::CameraInfoRequest& req,
                                                           rosraw::CameraInfoResponse& res) {
          return handle_set_camera_info(ros_name, before_store, req, res);
        };
    auto server = node.handle_with_own_thread().advertiseService(name, handler);
    if (!server) return q2::Err(ImageTrackerErrorKind::ros_client_error("making service"));
    // Offered as long as the process runs: held and never released
    // (roscpp's shutdown ends it at exit).
    static auto* kept = new ros::ServiceServer();
    *kept = std::move(server);
  } catch (const std::exception& e) {
    return q2::Err(ImageTrackerErrorKind::ros_client_error(std::string("making service: ") + e.what()));
  }
  Q2_INFO(kRosLogTarget, "created service {}", name);
  return {};
}

}  // namespace ros_link
