#pragma once
// Writing whole buffers to a file descriptor, across short writes and
// interrupted calls.
//
//   if (int e = q2::write_all(fd, text)) return q2::Err(q2::write_error(e));
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string_view>

#include "common/io_error.h"

namespace q2 {

// write_all's answer when a write makes no progress on a non-empty buffer.
inline constexpr int kWriteZero = -1;

// Writes every byte of iov[0..n), in batches of at most IOV_MAX entries. The
// entries are consumed (adjusted) as they are written. Returns 0, the errno
// of the failed call, or kWriteZero.
int write_all(int fd, iovec* iov, size_t n);
int write_all(int fd, const void* data, size_t len);
inline int write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

// After a write that failed part-way: cuts the file back to `length` (its
// length before that write) and puts the file position there, so that no
// partial record stays and the next write starts where the failed one did.
// Returns 0 or the errno of the failed step.
int cut_back(int fd, off_t length);

// The error of a failed write_all: the errno's, or "failed to write whole
// buffer" for kWriteZero.
IoError write_error(int code);

}  // namespace q2
