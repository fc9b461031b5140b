/*
 * Starts the frame thread with a progress counter it steps, and waits for its end by polling a
 * future it fulfils. The wait gives up only when the counter has stood still for the whole limit.
 * The destructor applies the default limit, so a handle is never dropped with its thread still
 * joinable unless that thread stalls.
 */
#include "app/frames/frame_thread_handle.h"

#include <algorithm>
#include <system_error>

#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "app/startup/worker_threads.h"
#include "common/log.h"

namespace app {

FrameThreadHandle::~FrameThreadHandle() {
  if (thread_.joinable()) wait_for_end(kFrameThreadEndLimit, 1);
}

void FrameThreadHandle::start(FrameThreadArgs args, FrameThreadEnv env) {
  auto progress = std::make_shared<FrameProgress>();
  // The thread steps this counter and the handle reads it through progress_, so the two must be
  // the same object.
  env.progress = progress;
  progress_ = std::move(progress);
  std::promise<void> ended;
  ended_ = ended.get_future();
  try {
    thread_ = std::thread([args = std::move(args), env = std::move(env), ended = std::move(ended)]() mutable {
      name_this_thread("frame_process");
      frame_thread_main(std::move(args), std::move(env));
      // Not reached when frame_thread_main ends the process on an error; the wait then never sees
      // ready.
      ended.set_value();
    });
  } catch (const std::system_error& e) {
    thread_spawn_failed("frame_process_thread", e);
  }
}

FrameThreadEnd FrameThreadHandle::wait_while_progressing(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return FrameThreadEnd::Ended;
  using Clock = std::chrono::steady_clock;
  // Looks at the progress a few times per limit, so a stall is seen soon
  // after the limit has passed.
  const auto slice = std::max(limit / 10, std::chrono::milliseconds(1));
  uint64_t seen = progress_->steps();
  auto last_step = Clock::now();
  while (ended_.wait_for(slice) != std::future_status::ready) {
    const uint64_t now_seen = progress_->steps();
    const auto now = Clock::now();
    if (now_seen != seen) {
      seen = now_seen;
      last_step = now;
    } else if (now - last_step >= limit) {
      return FrameThreadEnd::Stalled;
    }
  }
  // The future is ready, so the join only waits for the thread's last few instructions.
  thread_.join();
  return FrameThreadEnd::Ended;
}

void FrameThreadHandle::wait_for_end(std::chrono::seconds limit, int status) {
  if (wait_while_progressing(limit) == FrameThreadEnd::Ended) return;
  Q2_ERROR(kTarget, "frame_process_thread did not end and made no progress for {} s", limit.count());
  exit_process_now(status);
}

}  // namespace app
