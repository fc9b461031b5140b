#include "camera-pylon/readiness/readiness_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace camera_pylon::readiness {

ReadinessThread::ReadinessThread(int fd, int cancel_fd)
    : fd_(fd), cancel_fd_(cancel_fd), error_(std::make_shared<std::atomic<int>>(0)) {}

q2::Result<std::unique_ptr<ReadinessThread>, SelectError> ReadinessThread::start(int fd) {
  const int cancel_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancel_fd < 0) return q2::Err(SelectError::from_errno(errno));
  std::unique_ptr<ReadinessThread> t(new ReadinessThread(fd, cancel_fd));
  auto [tx, rx] = q2::make_unbounded<q2::Waker>();
  t->tx_ = std::move(tx);

  // The thread starts with every signal blocked, so no signal meant for the
  // program (an interrupt, say) is ever handled on it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    t->thread_ = std::thread(&ReadinessThread::run, std::move(rx), fd, cancel_fd, t->error_);
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return q2::Err(SelectError::from_errno(e.code().value()));
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

ReadinessThread::~ReadinessThread() {
  tx_.reset();  // a thread waiting for a request ends
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(cancel_fd_, &one, sizeof one);  // a wait in progress ends
    thread_.join();
  }
  ::close(cancel_fd_);
}

bool ReadinessThread::request(const q2::Waker& task) { return tx_.send(task).ok(); }

std::optional<SelectError> ReadinessThread::take_error() {
  const int e = error_->exchange(0);
  if (e == 0) return std::nullopt;
  return SelectError::from_errno(e);
}

void ReadinessThread::run(q2::Receiver<q2::Waker> rx, int fd, int cancel_fd, std::shared_ptr<std::atomic<int>> error) {
  while (std::optional<q2::Waker> task = rx.recv()) {
    auto outcome = wait_readable(fd, cancel_fd);
    if (!outcome.ok()) error->store(outcome.error().errno_value);
    task->wake();
    if (outcome.ok() && *outcome == WaitOutcome::Cancelled) {
      // Requests still open get their wake; they will find the stream gone.
      while (std::optional<q2::Waker> more = rx.try_recv()) more->wake();
      return;
    }
  }
}

}  // namespace camera_pylon::readiness
