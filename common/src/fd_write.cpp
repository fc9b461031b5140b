/*
 * Writes whole buffers to a file descriptor, retrying short and interrupted writev calls. It also
 * truncates a file and moves the offset to the new end. Results are errno values, with 0 for
 * success and kWriteZero when a write made no progress; write_error turns both kinds into an
 * IoError.
 */
#include "common/fd_write.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace q2 {

int write_all(int fd, iovec* iov, size_t n) {
  for (;;) {
    while (n > 0 && iov->iov_len == 0) ++iov, --n;
    if (n == 0) return 0;
    // writev takes at most IOV_MAX buffers per call, and the rest go out on later rounds.
    ssize_t w = ::writev(fd, iov, static_cast<int>(std::min<size_t>(n, IOV_MAX)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return kWriteZero;
    size_t left = static_cast<size_t>(w);
    while (left > 0 && left >= iov->iov_len) left -= iov->iov_len, ++iov, --n;
    if (left > 0) {
      // The partly written buffer is advanced in place, so the caller's iovec array is changed.
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
}

int write_all(int fd, const void* data, size_t len) {
  iovec v{const_cast<void*>(data), len};
  return write_all(fd, &v, 1);
}

int cut_back(int fd, off_t length) {
  if (::ftruncate(fd, length) != 0) return errno;
  if (::lseek(fd, length, SEEK_SET) != length) return errno;
  return 0;
}

IoError write_error(int code) {
  return code == kWriteZero ? IoError::custom("failed to write whole buffer") : IoError::from_errno(code);
}

}  // namespace q2
