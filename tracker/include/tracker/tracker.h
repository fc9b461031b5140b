#pragma once
// The tracker: per frame the background step, point detection, the
// detection datagram, a periodic image for ROS and at most one command of
// the coordinating node. Used by one thread; meets the ROS link and the
// camera only through channels, and never waits on any of them: camera
// settings of the coordinating node that find the camera-command queue full
// are held and offered again on the next frame, in order. Settings that find
// the queue's handler gone are an error, unless the run is ending (see
// set_run_ending): then they are dropped.
//
//   Q2_TRY(Vireon t, Vireon::from_link(std::move(link), w, h, config, cam_args_tx, bins));
//   Q2_TRY(auto points, t.process_frame(frame));
//   Q2_TRY_VOID(t.process_frame(frame, kept_points));  // per frame, no allocation
//
// The ROS link builds it together with the link (ros_link::create_tracker,
// ros-link/create_tracker.h); the tracker itself knows nothing of ROS.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera_frame.h"
#include "common/channel.h"
#include "fastimage/image.h"
#include "tracker/background_model.h"
#include "tracker/config.h"
#include "tracker/display_point.h"
#include "tracker/error.h"
#include "tracker/link.h"
#include "tracker/log_target.h"
#include "tracker/output_socket.h"
#include "wire/cam_arg.h"

namespace tracker {

// A periodic image goes to ROS when strictly more than this has passed.
inline constexpr std::chrono::nanoseconds kPeriodicImageInterval = std::chrono::milliseconds(200);

using MonotonicNow = std::chrono::steady_clock::time_point (*)();

// The pixel-binning factor from STRIX_BIN_PIXELS: absent when unset, else
// 1 or 2 (other values are refused: no datagram scaling exists for them).
TrackerResult<std::optional<uint8_t>> bins_from_env();

class Vireon {
 public:
  // Builds the tracker around a started link: checks the ROS name's length,
  // starts the image library, builds the valid-region mask and opens the
  // output socket on the link's listen address. `now` is the monotonic
  // clock of the periodic image (replaceable in tests).
  static TrackerResult<Vireon> from_link(RosLink link, uint32_t width, uint32_t height, TrackingConfig config,
                                         q2::Sender<wire::CamArg> cam_args_tx, std::optional<uint8_t> bins,
                                         MonotonicNow now = &std::chrono::steady_clock::now);

  Vireon(Vireon&&) noexcept = default;
  Vireon& operator=(Vireon&&) noexcept = default;

  // The frame's points (empty until the background model is complete).
  TrackerResult<std::vector<DisplayPoint>> process_frame(const camera::CameraFrame& frame);
  // As above into `points` (cleared first), which keeps its storage from
  // frame to frame: no allocation once it has held max_num_points.
  TrackerStatus process_frame(const camera::CameraFrame& frame, std::vector<DisplayPoint>& points);

  Shape valid_region() const { return config_.valid_region; }
  TrackingConfig config() const { return config_; }
  // Replaces the configuration, then rebuilds the mask; when the mask fails
  // the new configuration stays with the old mask.
  TrackerStatus set_config(TrackingConfig config);
  TrackerStatus reset_background();

  // Tells whether the run is ending. While it says so, a camera setting that
  // the camera-command queue refuses because its handler has ended is
  // dropped with a debug line instead of failing the frame. Without it, or
  // while it says no, that refusal is an error.
  void set_run_ending(std::function<bool()> ending) { run_ending_ = std::move(ending); }

  const std::string& ros_name() const { return ros_name_; }
  const std::optional<TriggerClockModel>& clock_model() const { return clock_model_; }
  std::optional<uint64_t> frame_offset() const { return frame_offset_; }
  const BackgroundState& background() const { return bg_state_; }

 private:
  Vireon() = default;
  TrackerStatus send_image(fastimage::ImageView<uint8_t> view, bool requested);
  TrackerStatus handle_command(TrackerCommand command, fastimage::ImageView<uint8_t> view);
  TrackerStatus forward(wire::CamArg arg);
  TrackerStatus pass_held_cam_args();

  std::string ros_name_;
  q2::Receiver<TrackerCommand> rx_tracker_command_;
  q2::Sender<ToRos> tx_to_ros_;
  MonotonicNow now_ = nullptr;
  std::chrono::steady_clock::time_point last_periodic_image_;
  std::optional<fastimage::OwnedImageU8> valid_mask_;  // always set after construction
  BackgroundState bg_state_;
  q2::Sender<wire::CamArg> cam_args_tx_;
  // Camera commands that found the camera-command queue full, oldest first.
  std::deque<wire::CamArg> held_cam_args_;
  std::function<bool()> run_ending_;
  std::optional<TriggerClockModel> clock_model_;
  std::optional<uint64_t> frame_offset_;
  TrackingConfig config_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::optional<OutputSocket> socket_;
  std::optional<uint8_t> bins_;
  std::vector<uint8_t> datagram_;      // reused for every frame
  std::vector<DetectedPoint> points_;  // reused for every frame
};

}  // namespace tracker
