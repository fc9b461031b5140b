/*
 * Lowers or raises the soft limit of one process resource for a test and puts the saved limit back
 * when asked. FileSizeLimit pairs a limit on file size with the SIGXFSZ handling held in ignored_,
 * and restores both together.
 */
#include "common/testing/resource_limit.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace q2::testing {

ResourceLimit::ResourceLimit(int resource, rlim_t soft) : resource_(resource) {
  if (::getrlimit(resource, &before_) != 0)
    throw std::system_error(errno, std::generic_category(), "getrlimit " + std::to_string(resource));
  // Only the soft limit changes. The hard limit is copied from before_, so a soft value above it
  // makes setrlimit fail and the constructor throw.
  rlimit changed = before_;
  changed.rlim_cur = soft;
  if (::setrlimit(resource, &changed) != 0)
    throw std::system_error(errno, std::generic_category(),
                            "setrlimit " + std::to_string(resource) + " to " + std::to_string(soft));
}

bool ResourceLimit::restore() {
  // restored_ makes later calls return the first outcome without calling setrlimit again.
  if (!restored_) {
    restored_ = true;
    restore_ok_ = ::setrlimit(resource_, &before_) == 0;
  }
  return restore_ok_;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) : ignored_(SIGXFSZ), limit_(RLIMIT_FSIZE, bytes) {}

bool FileSizeLimit::restore() {
  // Both parts are restored even when the limit fails, but only the limit's outcome is returned.
  const bool ok = limit_.restore();
  ignored_.restore();
  return ok;
}

void FileSizeLimit::IgnoredSignal::restore() {
  // SIG_ERR marks the signal as already restored, so a second call does nothing.
  if (before == SIG_ERR) return;
  std::signal(number, before);
  before = SIG_ERR;
}

}  // namespace q2::testing
