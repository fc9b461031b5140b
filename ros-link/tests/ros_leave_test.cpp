// Leaving ROS at the end when the process cannot start the thread that
// leaves: against a real master that has stopped answering (frozen with
// SIGSTOP, as a hung one: it accepts connections and never answers), the
// node leaves at once without unregistering instead of waiting on it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/testing/checks_without_root.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "ros-link/ros_link.h"
#include "ros_node.h"

namespace ros_link {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using LeaveClock = std::chrono::steady_clock;

constexpr const char* kRosmasterProgram = "/usr/bin/rosmaster";
constexpr const char* kLeftWithoutUnregistering =
    "the ROS master did not answer within 3 s: the node left without unregistering";
// Nothing is waited for: the leave returns far within the deadline.
constexpr auto kAtOnce = 1s;
// A leave still running this long has no deadline at all.
constexpr auto kHungLeaveSeconds = static_cast<unsigned>(2 * kRosLeaveDeadline.count());

uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// `rosmaster --core` on `port`, its output in `log`; the kernel kills it
// when the calling process ends, however that ends.
pid_t start_rosmaster(uint16_t port, const fs::path& log) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
  const std::string port_text = std::to_string(port);
  ::execl(kRosmasterProgram, kRosmasterProgram, "--core", "-p", port_text.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

// The node, started once the master answers; null when the master ended
// or did not answer in time.
std::shared_ptr<RosNode> start_node_when_master_answers(pid_t master) {
  const auto give_up = LeaveClock::now() + 60s;
  for (;;) {
    auto node = RosNode::start(kRosNodeName, 1s);
    if (node) return *std::move(node);
    int status = 0;
    if (::waitpid(master, &status, WNOHANG) == master || LeaveClock::now() > give_up) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

void report_hung_leave(int) {
  constexpr char kText[] = "shutdown_ros_node did not return: it waits on the master without a deadline\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(3);
}

// Runs in a child that is not root (RLIMIT_NPROC binds no root process)
// and has the test's thread alone.
void leave_without_a_thread(const fs::path& home) {
  const uint16_t port = unused_loopback_port();
  ASSERT_NE(port, 0);
  ::setenv("ROS_MASTER_URI", ("http://localhost:" + std::to_string(port)).c_str(), 1);
  ::setenv("ROS_HOSTNAME", "localhost", 1);
  ::unsetenv("ROS_IP");
  ::unsetenv("ROS_NAMESPACE");
  ::setenv("ROS_HOME", (home / "ros").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  const fs::path master_log = home / "rosmaster.log";
  const pid_t master = start_rosmaster(port, master_log);
  ASSERT_GT(master, 0);
  const auto node = start_node_when_master_answers(master);
  ASSERT_NE(node, nullptr) << "the node did not start; the master's output:\n" << q2::testing::read_file(master_log);
  ASSERT_EQ(::kill(master, SIGSTOP), 0);

  q2::log::Capture log("warn");
  // No thread of this user can start any more.
  q2::testing::ResourceLimit no_threads(RLIMIT_NPROC, 0);
  std::signal(SIGALRM, report_hung_leave);
  ::alarm(kHungLeaveSeconds);
  const auto start = LeaveClock::now();
  const bool left = shutdown_ros_node();
  const auto took = LeaveClock::now() - start;
  const bool left_again = shutdown_ros_node();
  ::alarm(0);

  EXPECT_FALSE(left);
  EXPECT_LT(took, kAtOnce);
  EXPECT_FALSE(left_again);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(log.messages());
  EXPECT_EQ(records[0].level, q2::log::Level::Warn);
  EXPECT_EQ(records[0].target, kRosLogTarget);
  EXPECT_EQ(records[0].message, kLeftWithoutUnregistering);

  ::kill(master, SIGKILL);
  ::waitpid(master, nullptr, 0);
}

TEST(RosLeave, WithoutAThreadToLeaveOnTheNodeLeavesAtOnceWithoutUnregistering) {
  const q2::testing::TempDir home("q2-ros-leave");
  fs::create_directory(home / "ros");
  if (!q2::testing::checks_without_root([&] { leave_without_a_thread(home.path()); }, {home.path()}))
    GTEST_SKIP() << "root, and root could not be given up";
}

}  // namespace
}  // namespace ros_link
