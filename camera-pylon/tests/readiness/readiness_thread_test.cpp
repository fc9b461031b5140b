/*
 * Tests ReadinessThread, which watches one descriptor on its own thread and wakes each registered
 * waker when it becomes readable. The fixture owns a nonblocking eventfd: signal() makes it
 * readable and consume() drains it. Helpers read /proc/self/task to find the new thread and its
 * blocked-signal mask. Cases cover repeated requests, signal blocking, a failed wait reported once
 * through take_error, and release ending the thread while waking any open requests.
 */
#include "camera-pylon/readiness/readiness_thread.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "wake_probe.h"

namespace camera_pylon::readiness {
namespace {

using testing::WakeProbe;

std::unique_ptr<ReadinessThread> started(int fd) {
  // Unwraps the start result, recording any error as a test failure.
  auto t = ReadinessThread::start(fd);
  if (!t.ok()) {
    ADD_FAILURE() << t.error().debug();
    return nullptr;
  }
  return std::move(t).value();
}

std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ids.insert(e->d_name);
  ::closedir(d);
  return ids;
}

// The blocked-signal mask of a thread, as /proc shows it.
std::string blocked_signals(const std::string& tid) {
  std::ifstream f("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(7);
  return "";
}

class ReadinessThreadTest : public ::testing::Test {
 protected:
  // A runtime may start a helper thread of its own at the first thread
  // start (ThreadSanitizer does): have that happen before threads are
  // counted.
  void SetUp() override {
    std::thread([] {}).join();
  }
  void TearDown() override { ::close(fd); }
  void signal() const {
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), ssize_t(sizeof one));
  }
  void consume() const {
    uint64_t v = 0;
    ASSERT_EQ(::read(fd, &v, sizeof v), ssize_t(sizeof v));
  }
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

TEST_F(ReadinessThreadTest, EachRequestWakesOnceTheDescriptorIsReadable) {
  auto t = started(fd);
  WakeProbe probe;
  ASSERT_TRUE(t->request(probe.waker()));
  signal();
  ASSERT_TRUE(probe.wait_for(1));
  // Draining the counter makes the next request wait for a new signal, instead of waking at once
  // on the old one.
  consume();
  ASSERT_TRUE(t->request(probe.waker()));
  signal();
  ASSERT_TRUE(probe.wait_for(2));
  EXPECT_FALSE(t->take_error().has_value());
  EXPECT_EQ(t->fd(), fd);
}

TEST_F(ReadinessThreadTest, ThreadBlocksEverySignal) {
  const auto before = thread_ids();
  auto t = started(fd);
  std::string added;
  for (const auto& id : thread_ids())
    if (!before.count(id)) added = id;
  ASSERT_FALSE(added.empty());
  const std::string text = blocked_signals(added);
  // std::stoull with base 16 skips the whitespace left in front of the mask.
  const uint64_t mask = std::stoull(text, nullptr, 16);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD, SIGALRM, SIGRTMIN + 1})
    EXPECT_TRUE(mask & (uint64_t{1} << (sig - 1))) << "signal " << sig << " not blocked: " << text;
}

TEST_F(ReadinessThreadTest, FailedWaitWakesAndIsReportedOnce) {
  // A number no descriptor of this process has (a freshly closed one would
  // be reused by the thread's own descriptor).
  const int closed = 1000;
  ASSERT_EQ(::fcntl(closed, F_GETFD), -1);
  auto t = started(closed);
  WakeProbe probe;
  ASSERT_TRUE(t->request(probe.waker()));
  // A failed wait still wakes the request instead of leaving it pending.
  ASSERT_TRUE(probe.wait_for(1));
  auto e = t->take_error();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->debug(), "Errno(9)");
  // The error is handed out once; a second take returns nothing.
  EXPECT_FALSE(t->take_error().has_value());
}

TEST_F(ReadinessThreadTest, ReleaseEndsTheThreadAndWakesOpenRequests) {
  const size_t threads_before = thread_ids().size();
  WakeProbe probe;
  {
    auto t = started(fd);
    ASSERT_TRUE(t->request(probe.waker()));
    ASSERT_TRUE(t->request(probe.waker()));
  }
  // Destroying the thread wakes both open requests.
  EXPECT_EQ(probe.wakes(), 2);
  EXPECT_EQ(thread_ids().size(), threads_before);
}

TEST_F(ReadinessThreadTest, ReleaseWithoutRequestsEndsTheThread) {
  const size_t threads_before = thread_ids().size();
  { auto t = started(fd); }
  EXPECT_EQ(thread_ids().size(), threads_before);
}

}  // namespace
}  // namespace camera_pylon::readiness
