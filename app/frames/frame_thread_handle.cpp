#include "app/frames/frame_thread_handle.h"

#include <cstdio>
#include <system_error>

#include "app/loop/process_exit.h"
#include "app/startup/worker_threads.h"
#include "common/log.h"

namespace app {

FrameThreadHandle::~FrameThreadHandle() {
  if (thread_.joinable()) wait_for_end(kFrameThreadEndLimit, 1);
}

void FrameThreadHandle::start(FrameThreadArgs args) {
  std::promise<void> ended;
  ended_ = ended.get_future();
  try {
    thread_ = std::thread([args = std::move(args), ended = std::move(ended)]() mutable {
      name_this_thread("frame_process");
      frame_thread_main(std::move(args));
      ended.set_value();
    });
  } catch (const std::system_error& e) {
    thread_spawn_failed("frame_process_thread", e);
  }
}

void FrameThreadHandle::wait_for_end(std::chrono::seconds limit, int status) {
  if (!thread_.joinable()) return;
  if (ended_.wait_for(limit) != std::future_status::ready) {
    Q2_ERROR("tarsio", "frame_process_thread did not end within {} s", limit.count());
    exit_process_now(status);
  }
  thread_.join();
}

}  // namespace app
