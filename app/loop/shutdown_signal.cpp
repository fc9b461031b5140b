// Signals reach the event loop through an eventfd: the handler only writes
// to it, which is safe in a signal handler.
#include "app/loop/shutdown_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace app {
namespace {

// Made once and never closed: the handlers may write to it at any time.
int g_event_fd = -1;
volatile sig_atomic_t g_signalled = 0;
std::atomic<bool> g_handlers_installed{false};

enum class LoopState { NotStarted, Running, Ended };
std::mutex g_state_mutex;
LoopState g_state = LoopState::NotStarted;

void wake() {
  uint64_t one = 1;
  ssize_t n = ::write(g_event_fd, &one, sizeof one);
  (void)n;
}

extern "C" void on_stop_signal(int) {
  int saved = errno;
  g_signalled = 1;
  wake();
  errno = saved;
}

int event_fd() {
  static std::once_flag once;
  std::call_once(once, [] { g_event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); });
  return g_event_fd;
}

bool install_handlers() {
  if (g_handlers_installed.exchange(true)) return true;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // A hang-up (a closed terminal, a dropped ssh session) ends the run in
  // order too, unless it was ignored from the start (nohup): then it stays
  // ignored.
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) != 0) return false;
  const bool hangup_ignored = hangup.sa_handler == SIG_IGN;
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0 &&
         (hangup_ignored || ::sigaction(SIGHUP, &sa, nullptr) == 0);
}

}  // namespace

ShutdownSignal::ShutdownSignal(const boost::asio::any_io_executor& ex) : fd_(ex) {
  int fd = event_fd();
  if (fd >= 0) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) fd_.assign(copy);
  }
  std::lock_guard lk(g_state_mutex);
  g_state = LoopState::Running;
}

ShutdownSignal::~ShutdownSignal() {
  std::lock_guard lk(g_state_mutex);
  g_state = LoopState::Ended;
}

boost::asio::awaitable<void> ShutdownSignal::wait() {
  if (!fd_.is_open() || !install_handlers()) co_return;
  for (;;) {
    // A worker may have asked before the loop got here: the eventfd kept it.
    uint64_t count = 0;
    ssize_t n = ::read(fd_.native_handle(), &count, sizeof count);
    if (n == sizeof count) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) co_return;
    boost::system::error_code ec;
    co_await fd_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                            boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return;
  }
  if (g_signalled) {
    std::fputs("shutting down\n", stdout);
    std::fflush(stdout);
  }
}

bool ShutdownSignal::notify_running() {
  std::lock_guard lk(g_state_mutex);
  if (g_state == LoopState::NotStarted) return false;
  if (g_state == LoopState::Running && event_fd() >= 0) wake();
  return true;
}

}  // namespace app
