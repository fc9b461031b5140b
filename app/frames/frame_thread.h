#pragma once
// frame_process_thread: the one worker that does everything per frame apart
// from grabbing and streaming: the measured rate, the tracker, tracking-data
// files, the movie, and the hand-over to the live view.
//
//   std::thread t(frame_thread_main, std::move(args));
#include <atomic>
#include <barrier>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/error/tarsio_error.h"
#include "app/frames/frame_msg.h"
#include "app/frames/recording_name.h"
#include "app/loop/process_exit.h"
#include "camera/pixel_format.h"
#include "common/byte_budget.h"
#include "common/channel.h"
#include "common/result.h"
#include "live-view/firehose_frame.h"
#include "ros-link/create_tracker.h"
#include "tracker/config.h"
#include "tracker/tracker.h"
#include "wire/cam_arg.h"

namespace app {

// Two parties: run and frame_process_thread meet once, after the tracker
// has been built.
using StartBarrier = std::barrier<>;
inline std::shared_ptr<StartBarrier> make_start_barrier() { return std::make_shared<StartBarrier>(2); }

inline constexpr size_t kLiveFrameQueueCapacity = 500;

struct FrameThreadArgs {
  std::string camera_name;
  uint32_t width = 0;
  uint32_t height = 0;
  camera::PixelFormat pixel_format = camera::PixelFormat::MONO8;
  std::shared_ptr<StartBarrier> start_barrier;
  q2::Receiver<Msg> msg_rx;
  q2::Sender<wire::CamArg> cam_args_tx;
  tracker::TrackingConfig tracker_cfg;
  std::filesystem::path csv_save_dir;
  q2::Sender<live_view::FirehoseFrame> firehose_frame_tx;
  // The bound in bytes on the frames waiting in the live-frame queue (none:
  // only its bound in messages); a frame that would pass it is not handed
  // to the live view.
  std::shared_ptr<q2::ByteBudget> live_frame_bytes;
};

// Builds the tracker (camera name, width, height, configuration, the
// camera-command sender, the program's version text).
using TrackerBuilder = std::function<tracker::TrackerResult<tracker::Vireon>(
    std::string_view camera_name, uint32_t width, uint32_t height, tracker::TrackingConfig config,
    q2::Sender<wire::CamArg> cam_args_tx, std::string_view version)>;

// How far the thread has come: one step for every message it has handled
// and for every part it has closed at its end. Stepped by the thread only;
// whoever waits for its end reads it to tell a long drain from a stuck
// thread.
class FrameProgress {
 public:
  void step() noexcept { steps_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t steps() const noexcept { return steps_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> steps_{0};
};

// What the program takes from its surroundings; tests replace parts of it.
struct FrameThreadEnv {
  // Starts the ROS link and builds the tracker on it.
  TrackerBuilder build_tracker = &ros_link::create_tracker;
  // Names tracking-data files.
  std::function<std::tm()> local_time = local_time_now;
  // Told "tables", "tracker" and "movie" right after each is closed at the
  // thread's end.
  std::function<void(std::string_view)> closed;
  // Stepped as the thread goes on (none: not counted).
  std::shared_ptr<FrameProgress> progress;
  // Whether the run is ending: the tracker then drops the coordinating
  // node's camera settings that find the camera-command handler gone
  // (none: such a setting is always an error).
  std::function<bool()> run_ending = shutdown_started;
};

// Runs until the frame queue closes (every sender gone: the orderly end),
// then returns success; any other end is an error. Whatever the end, the
// open tracking table, the tracker and the open movie are closed, in this
// order, before it returns.
q2::Status<TarsioError> frame_process_thread(FrameThreadArgs args, FrameThreadEnv env = {});

// The thread's entry: frame_process_thread, and on its error the report
// ("error: ", "caused by: ", "backtrace: " at error level) and the end of the
// process with status 1.
void frame_thread_main(FrameThreadArgs args, FrameThreadEnv env = {});

}  // namespace app
