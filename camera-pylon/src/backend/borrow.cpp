/*
 * Reports an overlapping borrow on stderr, flushed before abort so the message is not lost.
 */
#include "borrow.h"

#include <cstdio>
#include <cstdlib>

namespace camera_pylon::detail {

void BorrowFlag::overlap(const char* what) {
  std::fprintf(stderr, "camera state %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace camera_pylon::detail
