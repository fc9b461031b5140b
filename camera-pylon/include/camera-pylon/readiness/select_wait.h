#pragma once
// The readiness wait: block until one file descriptor is readable, then wake
// the task that asked. poll(2) does the waiting, so any descriptor number
// works (no FD_SETSIZE limit), and a wait interrupted by a signal goes on.
// "Readable" means what select(2) reports as readable: data, end of file or
// an error condition on the descriptor.
#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/waker.h"

namespace camera_pylon::readiness {

// A failed wait: the operating system's error number (Timeout is never made:
// the waits here have no time limit).
struct SelectError {
  enum class Kind { Errno, Timeout };
  Kind kind = Kind::Errno;
  int32_t errno_value = 0;

  static SelectError from_errno(int e) { return SelectError{Kind::Errno, e}; }
  // "Errno(4)" or "Timeout".
  std::string debug() const;
  // "Interrupted system call (os error 4)" or "Timeout".
  std::string display() const;
  bool operator==(const SelectError&) const = default;
};

enum class WaitOutcome { Readable, Cancelled };

// Blocks until `fd` is readable, or until `cancel_fd` (ignored when < 0) is;
// a readable `cancel_fd` wins. A descriptor that is not open gives
// Errno(EBADF).
q2::Result<WaitOutcome, SelectError> wait_readable(int fd, int cancel_fd = -1);

// Blocks until `fd` is readable, then wakes `task`. The error is returned
// and `task` is not woken.
q2::Status<SelectError> select_wait(int fd, const q2::Waker& task);

}  // namespace camera_pylon::readiness
