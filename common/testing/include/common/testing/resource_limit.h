#pragma once
// Process limits (setrlimit(2)) changed for part of a test and put back at
// the end of the scope. The limits hold for the whole process: run such a
// test alone in its process (a death-test child) when other threads write.
//
//   q2::testing::FileSizeLimit limit(4096);  // a write past 4 KiB fails: EFBIG
//   auto r = writer.write(frame);
//   limit.restore();
#include <sys/resource.h>

#include <csignal>

namespace q2::testing {

// Sets the soft limit of `resource` (RLIMIT_NOFILE, RLIMIT_FSIZE, ...); the
// hard limit stays. Throws std::system_error when the limit cannot be read
// or set.
class ResourceLimit {
 public:
  ResourceLimit(int resource, rlim_t soft);
  ~ResourceLimit() { restore(); }
  ResourceLimit(const ResourceLimit&) = delete;
  ResourceLimit& operator=(const ResourceLimit&) = delete;

  // Puts the limit from before back (only the first call does); false when
  // setrlimit refused.
  bool restore();

 private:
  int resource_;
  rlimit before_{};
  bool restored_ = false;
  bool restore_ok_ = false;
};

// The file-size limit lowered to `bytes` with SIGXFSZ ignored: a write past
// the limit writes what fits and then fails with EFBIG, as on a full disk,
// instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit() { restore(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Puts the limit and the signal's handling back; false when the limit
  // could not be.
  bool restore();

 private:
  struct IgnoredSignal {
    explicit IgnoredSignal(int number) : number(number), before(std::signal(number, SIG_IGN)) {}
    ~IgnoredSignal() { restore(); }
    void restore();
    int number;
    void (*before)(int);
  };
  IgnoredSignal ignored_;  // first in, last out
  ResourceLimit limit_;
};

}  // namespace q2::testing
