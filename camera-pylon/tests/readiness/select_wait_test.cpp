/*
 * Tests select_wait and wait_readable, which block the calling thread until a descriptor is
 * readable. select_wait wakes the given waker once on success; on failure it returns a SelectError
 * and does not wake. wait_readable reports Readable, or Cancelled when a second cancel descriptor
 * is readable. Helpers use an eventfd to control readiness, and read a thread's state letter in
 * /proc to tell when a waiter sleeps in the kernel.
 */
#include "camera-pylon/readiness/select_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "common/testing/eventually.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "wake_probe.h"

namespace camera_pylon::readiness {
namespace {

using testing::WakeProbe;

struct EventFd {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~EventFd() {
    if (fd >= 0) ::close(fd);
  }
  void signal() const {
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), ssize_t(sizeof one));
  }
};

// The scheduler state letter of a thread ('S' while it sleeps in a wait).
char thread_state(pid_t tid) {
  const std::string stat = q2::testing::read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t close = stat.rfind(')');
  // The state letter follows the last ')' and a space. rfind finds the last parenthesis even if
  // the thread name contains one. Returns '?' if the text is too short.
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Waits until the thread sleeps in the kernel.
bool wait_until_sleeping(pid_t tid) {
  return q2::testing::eventually([tid] { return thread_state(tid) == 'S'; });
}

TEST(SelectErrorTest, Texts) {
  EXPECT_EQ(SelectError::from_errno(4).debug(), "Errno(4)");
  // A Timeout's debug text does not include the errno.
  EXPECT_EQ((SelectError{SelectError::Kind::Timeout, 0}.debug()), "Timeout");
  EXPECT_EQ(SelectError::from_errno(9).display(), "Bad file descriptor (os error 9)");
}

TEST(SelectWaitTest, ReadableDescriptorWakesAtOnce) {
  EventFd e;
  e.signal();
  WakeProbe probe;
  // The descriptor is already readable, so the call returns without blocking and wakes exactly
  // once.
  ASSERT_TRUE(select_wait(e.fd, probe.waker()).ok());
  EXPECT_EQ(probe.wakes(), 1);
}

TEST(SelectWaitTest, BlocksUntilReadableAndKeepsWaitingThroughSignals) {
  struct sigaction sa {};
  static std::atomic<int> handled{0};
  sa.sa_handler = [](int) { handled.fetch_add(1); };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the wait sees EINTR
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  EventFd e;
  WakeProbe probe;
  std::atomic<pid_t> tid{0};
  // Starts as an error, so the check below is ok only if the waiter's own call returned ok.
  q2::Status<SelectError> result = q2::Err(SelectError::from_errno(0));
  std::thread waiter([&] {
    tid = pid_t(::syscall(SYS_gettid));
    result = select_wait(e.fd, probe.waker());
  });
  while (tid == 0) std::this_thread::yield();
  // The signal is sent only once the waiter sleeps, so it interrupts the wait itself.
  ASSERT_TRUE(wait_until_sleeping(tid));
  ASSERT_EQ(pthread_kill(waiter.native_handle(), SIGUSR1), 0);
  while (handled == 0) std::this_thread::yield();
  ASSERT_TRUE(wait_until_sleeping(tid));  // back in its wait
  // The interruption neither ended the wait nor woke.
  EXPECT_EQ(probe.wakes(), 0);
  e.signal();
  waiter.join();
  EXPECT_TRUE(result.ok()) << result.error().debug();
  EXPECT_EQ(probe.wakes(), 1);
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(SelectWaitTest, DescriptorAbove1023Works) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  // Skips if the hard limit cannot allow descriptor 2000.
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max <= 2100) GTEST_SKIP() << "descriptor limit too low";
  std::optional<q2::testing::ResourceLimit> raised;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur <= 2100)
    raised.emplace(RLIMIT_NOFILE, 4096 < lim.rlim_max ? 4096 : lim.rlim_max);
  EventFd e;
  // 2000 is beyond the 1024 descriptors a standard fd_set holds, so select_wait must handle larger
  // numbers.
  const int high = ::dup2(e.fd, 2000);
  ASSERT_EQ(high, 2000);
  e.signal();
  WakeProbe probe;
  EXPECT_TRUE(select_wait(high, probe.waker()).ok());
  EXPECT_EQ(probe.wakes(), 1);
  ::close(high);
}

TEST(SelectWaitTest, ClosedOrNegativeDescriptorIsAnErrorWithoutWake) {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  ::close(fd);
  WakeProbe probe;
  for (int bad : {fd, -1}) {
    auto r = select_wait(bad, probe.waker());
    ASSERT_FALSE(r.ok());
    // A closed descriptor and -1 both give Errno(9).
    EXPECT_EQ(r.error().debug(), "Errno(9)");
  }
  EXPECT_EQ(probe.wakes(), 0);
}

TEST(SelectWaitTest, CancelDescriptorEndsTheWait) {
  EventFd e, cancel;
  cancel.signal();
  auto r = wait_readable(e.fd, cancel.fd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, WaitOutcome::Cancelled);
  // When both descriptors are readable, Cancelled is reported.
  e.signal();  // both readable: cancelling wins
  r = wait_readable(e.fd, cancel.fd);
  EXPECT_EQ(*r, WaitOutcome::Cancelled);
  // Without a cancel descriptor the same readable eventfd gives Readable.
  EXPECT_EQ(*wait_readable(e.fd), WaitOutcome::Readable);
}

}  // namespace
}  // namespace camera_pylon::readiness
