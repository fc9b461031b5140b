#pragma once
// The one owner of a file descriptor: closed when the owner goes.
//
//   q2::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return q2::Err(q2::IoError::last());
//   ::read(fd.get(), buf, n);
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace q2 {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` (a negative value: nothing).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Hands the descriptor over; this owner holds nothing afterwards.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any, and takes `fd`.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the held descriptor; returns 0, or the errno of a failed close
  // (the descriptor is gone either way). Where a late write error matters.
  int close() noexcept {
    if (fd_ < 0) return 0;
    return ::close(release()) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace q2
