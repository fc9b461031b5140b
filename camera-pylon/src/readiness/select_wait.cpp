/*
 * Blocks with poll(2) until a descriptor is readable or a cancel descriptor signals, retrying on
 * interrupts and with no timeout, and formats the errors. select_wait waits the same way, then
 * wakes the given task.
 */
#include "camera-pylon/readiness/select_wait.h"

#include <poll.h>

#include <cerrno>

#include "common/io_error.h"

namespace camera_pylon::readiness {
namespace {

// What select(2) counts as readable.
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;

}  // namespace

std::string SelectError::debug() const {
  if (kind == Kind::Timeout) return "Timeout";
  return "Errno(" + std::to_string(errno_value) + ")";
}

std::string SelectError::display() const {
  if (kind == Kind::Timeout) return "Timeout";
  return q2::IoError::from_errno(errno_value).display();
}

q2::Result<WaitOutcome, SelectError> wait_readable(int fd, int cancel_fd) {
  // poll(2) skips negative descriptors: it would wait forever.
  if (fd < 0) return q2::Err(SelectError::from_errno(EBADF));
  pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
  // A negative cancel descriptor is left out, so only the main descriptor is watched.
  const nfds_t n = cancel_fd >= 0 ? 2 : 1;
  for (;;) {
    const int r = ::poll(fds, n, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return q2::Err(SelectError::from_errno(errno));
    }
    // Cancellation is checked first, so when both descriptors are ready the result is Cancelled.
    if (n == 2 && fds[1].revents != 0) return WaitOutcome::Cancelled;
    // POLLNVAL means the descriptor is not open, reported as EBADF.
    if (fds[0].revents & POLLNVAL) return q2::Err(SelectError::from_errno(EBADF));
    // If the main descriptor shows none of these flags, the loop polls again.
    if (fds[0].revents & kReadable) return WaitOutcome::Readable;
  }
}

q2::Status<SelectError> select_wait(int fd, const q2::Waker& task) {
  Q2_TRY_VOID(wait_readable(fd));
  task.wake();
  return {};
}

}  // namespace camera_pylon::readiness
