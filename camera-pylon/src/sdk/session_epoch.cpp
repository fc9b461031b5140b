/*
 * Counts open SDK sessions under one mutex; when the count falls to zero the epoch advances.
 * Ending a session when none is open changes nothing.
 */
#include "session_epoch.h"

#include <mutex>

namespace camera_pylon::sdk::detail {
namespace {

std::mutex mu;
int open_sessions = 0;
uint64_t epoch = 0;

}  // namespace

void session_started() {
  std::lock_guard lk(mu);
  ++open_sessions;
}

void session_ended() {
  std::lock_guard lk(mu);
  if (open_sessions > 0 && --open_sessions == 0) ++epoch;
}

uint64_t session_epoch() {
  std::lock_guard lk(mu);
  return epoch;
}

bool session_running() {
  std::lock_guard lk(mu);
  return open_sessions > 0;
}

}  // namespace camera_pylon::sdk::detail
