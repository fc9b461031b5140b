// Leaving ROS at the end of the process, with a deadline: roscpp's shutdown
// unregisters the node's topics and services with the master, and a master
// that never answers would hold the process's end for good. roscpp's
// shutdown therefore runs only on a thread of its own, never on the caller's.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "ros-link/ros_link.h"
#include "ros_node.h"

namespace ros_link {
namespace {

using Clock = std::chrono::steady_clock;

// The one leave of the process, started by the first call.
struct Leave {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool started = false;        // guarded by mutex
  bool finished = false;       // guarded by mutex
  bool warned = false;         // guarded by mutex
  Clock::time_point deadline;  // guarded by mutex
  std::thread thread;          // joined by the call that sees it finished
};

void leave_and_report(Leave* leave) {
  leave_ros_without_deadline();
  {
    std::lock_guard lk(leave->mutex);
    leave->finished = true;
  }
  leave->finished_cv.notify_all();
}

}  // namespace

bool shutdown_ros_node() {
  // Never released: past the deadline its thread still uses it while the
  // process ends.
  static Leave* const leave = new Leave();
  std::unique_lock lk(leave->mutex);
  if (!leave->started) {
    leave->started = true;
    leave->deadline = Clock::now() + kRosLeaveDeadline;
    try {
      leave->thread = std::thread(leave_and_report, leave);
    } catch (const std::system_error&) {
      // No thread to leave on: leaving on the caller's would have no
      // deadline. The node leaves without unregistering, at once, as past
      // the deadline (this and every later call).
      leave->deadline = Clock::now();
    }
  }
  if (leave->finished_cv.wait_until(lk, leave->deadline, [] { return leave->finished; })) {
    if (leave->thread.joinable()) leave->thread.join();
    return true;
  }
  if (!leave->warned) {
    leave->warned = true;
    Q2_WARN(kRosLogTarget, "the ROS master did not answer within {} s: the node left without unregistering",
            kRosLeaveDeadline.count());
  }
  return false;
}

}  // namespace ros_link
