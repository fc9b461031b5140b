// The two ways a worker ends the process: at once, or through the orderly
// end that the event loop carries out.
#include "app/loop/process_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "app/loop/shutdown_signal.h"
#include "common/log.h"
#include "ros-link/ros_link.h"

namespace app {
namespace {
std::atomic<int> g_status{-1};
std::atomic<bool> g_shutdown_started{false};
}  // namespace

bool close_process_output() {
  // First, so that what was printed is out while ROS is being left.
  std::fflush(nullptr);
  const bool ros_left = ros_link::shutdown_ros_node();
  q2::log::release();
  std::fflush(nullptr);
  return ros_left;
}

void exit_process_now(int status) {
  // Left or not, nothing of ROS runs past _exit.
  (void)close_process_output();
  ::_exit(status);
}

void request_shutdown(int status) {
  int none = -1;
  g_status.compare_exchange_strong(none, status);
  if (!ShutdownSignal::notify_running()) exit_process_now(requested_exit_status());
}

int requested_exit_status() { return g_status.load(); }

void mark_shutdown_started() { g_shutdown_started.store(true); }
bool shutdown_started() { return g_shutdown_started.load(); }

}  // namespace app
