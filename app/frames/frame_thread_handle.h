#pragma once
// Owns frame_process_thread for run: started once, and waited for (with a
// bound) after everything that can send to it has been released, so that
// an open movie and open tables are complete before the process ends.
#include <chrono>
#include <future>
#include <thread>

#include "app/frames/frame_thread.h"

namespace app {

class FrameThreadHandle {
 public:
  FrameThreadHandle() = default;
  FrameThreadHandle(const FrameThreadHandle&) = delete;
  FrameThreadHandle& operator=(const FrameThreadHandle&) = delete;
  // Waits as wait_for_end would, with the default bound.
  ~FrameThreadHandle();

  // A thread that cannot be made stops the process with a message.
  void start(FrameThreadArgs args);

  // Waits for the thread's end. When it has not ended within `limit` the
  // process ends at once with `status` (a stuck thread must not keep a
  // stopped server alive).
  void wait_for_end(std::chrono::seconds limit, int status);

 private:
  std::thread thread_;
  std::future<void> ended_;
};

inline constexpr std::chrono::seconds kFrameThreadEndLimit{20};

}  // namespace app
