/*
 * Polls a condition every 2 ms until it holds or a steady-clock deadline passes.
 */
#include "common/testing/eventually.h"

#include <thread>

namespace q2::testing {

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // holds runs at least once, so a zero timeout still succeeds when it already holds.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace q2::testing
