#pragma once
// Owns frame_process_thread for run: started once, and waited for after
// everything that can send to it has been released, so that an open movie
// and open tables are complete before the process ends. The wait lasts as
// long as the thread goes on handling its queue; only a thread that has
// made no progress for the limit is given up.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/frames/frame_thread.h"

namespace app {

enum class FrameThreadEnd {
  Ended,    // the thread has ended and has been joined
  Stalled,  // no progress for the whole limit; the thread still runs
};

class FrameThreadHandle {
 public:
  FrameThreadHandle() = default;
  FrameThreadHandle(const FrameThreadHandle&) = delete;
  FrameThreadHandle& operator=(const FrameThreadHandle&) = delete;
  // Waits as wait_for_end would, with the default limit.
  ~FrameThreadHandle();

  // A thread that cannot be made stops the process with a message. The
  // thread's progress is counted here (`env.progress` is replaced).
  void start(FrameThreadArgs args, FrameThreadEnv env = {});

  // Waits for the thread's end for as long as it makes progress: Stalled
  // once `limit` has passed without a step, Ended (joined) when it has
  // ended. Ended at once when no thread is running.
  FrameThreadEnd wait_while_progressing(std::chrono::milliseconds limit);

  // wait_while_progressing; when the thread stalls, the process ends at once
  // with `status` (a stuck thread must not keep a stopped server alive).
  void wait_for_end(std::chrono::seconds limit, int status);

 private:
  std::thread thread_;
  std::future<void> ended_;
  std::shared_ptr<const FrameProgress> progress_;
};

inline constexpr std::chrono::seconds kFrameThreadEndLimit{20};

}  // namespace app
