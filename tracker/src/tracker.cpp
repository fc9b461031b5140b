/*
 * Runs the point tracker for one camera. Vireon is built from a ROS link, a frame size, a config
 * and a camera-command channel, and then process_frame is called once per frame. Each call checks
 * the frame and steps the background state. Once a model exists, it detects points, sends them as
 * a datagram over the output socket and fills the caller's display list. A call also sends a
 * periodic image when due, forwards held camera commands without waiting, and handles at most one
 * tracker command. bins_from_env reads an optional pixel binning factor from the environment.
 */
#include "tracker/tracker.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/int_parse.h"
#include "common/log.h"
#include "common/overload.h"
#include "common/utf8.h"
#include "fastimage/init.h"
#include "tracker/datagram.h"
#include "tracker/valid_region.h"

namespace tracker {
namespace {

constexpr const char* kBinsVar = "STRIX_BIN_PIXELS";

ImageTrackerError msg(std::string text) { return ImageTrackerError(ImageTrackerErrorKind::msg(std::move(text))); }

// A mono8 image of the view, rows packed.
RosImage mono8_image(fastimage::ImageView<uint8_t> view) {
  // Row padding is dropped: step equals width, and each row copies width bytes from the view's
  // rows, which are stride bytes apart.
  RosImage img;
  img.width = static_cast<uint32_t>(view.width());
  img.height = static_cast<uint32_t>(view.height());
  img.encoding = "mono8";
  img.step = img.width;
  img.data.resize(static_cast<size_t>(img.width) * img.height);
  for (uint32_t y = 0; y < img.height; ++y)
    std::copy_n(view.data() + static_cast<size_t>(y) * view.stride(), img.width,
                img.data.data() + size_t{y} * img.width);
  return img;
}

// Milliseconds with one decimal for the timing trace; NaN reads "NaN".
struct Msec {
  // Holds seconds; the formatter scales them, so 0.01234 prints as 12.3.
  double seconds;
};

}  // namespace
}  // namespace tracker

template <>
struct fmt::formatter<tracker::Msec> : fmt::formatter<std::string_view> {
  auto format(tracker::Msec m, fmt::format_context& ctx) const {
    // NaN stands for an acquire time that could not be computed, when no frame offset or no clock
    // model is set.
    if (std::isnan(m.seconds)) return fmt::format_to(ctx.out(), "NaN");
    return fmt::format_to(ctx.out(), "{:.1f}", m.seconds * 1000.0);
  }
};

namespace tracker {

// An unset variable gives an empty optional, not an error. A set value must be valid UTF-8, parse
// as a uint8_t and equal 1 or 2, so "3" is refused as an unsupported factor.
TrackerResult<std::optional<uint8_t>> bins_from_env() {
  const char* raw = std::getenv(kBinsVar);
  if (!raw) return std::optional<uint8_t>();
  std::string_view value(raw);
  if (q2::utf8_invalid_at(value)) return q2::Err(msg("received not unicode env var"));
  auto parsed = q2::parse_int<uint8_t>(value);
  if (!parsed.ok()) return q2::Err(msg("could not parse to bins: " + parsed.error().display()));
  const uint8_t bins = parsed.value();
  if (bins != 1 && bins != 2)
    return q2::Err(msg("unsupported pixel binning factor " + std::to_string(bins) + " (1 or 2 are supported)"));
  return std::optional<uint8_t>(bins);
}

TrackerResult<Vireon> Vireon::from_link(RosLink link, uint32_t width, uint32_t height, TrackingConfig config,
                                        q2::Sender<wire::CamArg> cam_args_tx, std::optional<uint8_t> bins,
                                        MonotonicNow now) {
  // Refused here rather than on the first searched frame.
  Q2_TRY_VOID(check_ros_name_length(link.ros_name));
  Q2_TRY_VOID(fastimage::fastimage_init());
  Vireon t;
  t.now_ = now;
  // The periodic-image timer starts at construction, so the first periodic image goes out one
  // kPeriodicImageInterval later.
  t.last_periodic_image_ = now();
  t.ros_name_ = std::move(link.ros_name);
  t.rx_tracker_command_ = std::move(link.rx_tracker_command);
  t.tx_to_ros_ = std::move(link.tx_to_ros);
  t.config_ = std::move(config);
  t.cam_args_tx_ = std::move(cam_args_tx);
  t.width_ = width;
  t.height_ = height;
  t.bins_ = bins;
  // The mask is computed before the socket opens, so a bad valid region fails before any socket is
  // opened.
  Q2_TRY(fastimage::OwnedImageU8 mask, compute_valid_region_mask(width, height, t.config_.valid_region));
  t.valid_mask_.emplace(std::move(mask));
  Q2_TRY(OutputSocket socket, OutputSocket::open(link.listen_address));
  t.socket_.emplace(std::move(socket));
  return t;
}

TrackerStatus Vireon::set_config(TrackingConfig config) {
  config_ = std::move(config);
  // The mask is rebuilt from the new valid region so that detection follows the new config.
  Q2_TRY(fastimage::OwnedImageU8 mask, compute_valid_region_mask(width_, height_, config_.valid_region));
  valid_mask_.emplace(std::move(mask));
  return {};
}

TrackerStatus Vireon::reset_background() {
  // The next frames collect a fresh background, and no points are detected until it is built.
  bg_state_.reset();
  return {};
}

TrackerResult<std::vector<DisplayPoint>> Vireon::process_frame(const camera::CameraFrame& frame) {
  // Returns a new list; the overload below fills a vector the caller keeps between frames.
  std::vector<DisplayPoint> display;
  Q2_TRY_VOID(process_frame(frame, display));
  return display;
}

TrackerStatus Vireon::process_frame(const camera::CameraFrame& frame, std::vector<DisplayPoint>& display) {
  display.clear();
  // t_start is wall-clock time on entry. t_start minus frame_time gives the preprocess time, and
  // t_end minus t_start gives the process time.
  const double t_start = camera::timestamp_to_f64(std::chrono::system_clock::now());
  const double frame_time = camera::timestamp_to_f64(frame.host_timestamp);
  // n counts frames from the offset set by SetFrameOffset, and stays 0 until an offset arrives.
  const uint64_t n = frame_offset_ ? frame.host_frame_number - *frame_offset_ : 0;
  // The trigger time is predicted as n*gain+offset. For example, n=10, gain=0.01 and offset=100.0
  // predict 100.1, and a frame_time of 100.105 gives 0.005 s, traced as 5.0 msec.
  const double acquire = frame_offset_ && clock_model_
                             ? frame_time - (static_cast<double>(n) * clock_model_->gain + clock_model_->offset)
                             : std::nan("");

  if (frame.width() != width_ || frame.height() != height_)
    return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ImageSizeChanged));
  // Refused before any image operation reads past the buffer.
  if (!frame.has_complete_rows() || frame.stride < frame.width())
    return q2::Err(msg("frame holds fewer bytes than its size and row step need"));
  // The view uses the configured width and height, with the frame's own stride over its buffer.
  const fastimage::ImageView<uint8_t> view(frame.image_data.data(), frame.image_data.size(),
                                           static_cast<int32_t>(frame.stride), static_cast<int32_t>(width_),
                                           static_cast<int32_t>(height_));

  // step returns null while the background is still being collected; until then no datagram is
  // sent and no display points are made.
  Q2_TRY(BackgroundModel * model, bg_state_.step(view, config_));
  if (model) {
    // The Everything region's mask is all zero: without it detection reads no mask.
    const fastimage::OwnedImageU8* mask =
        std::holds_alternative<Everything>(config_.valid_region) ? nullptr : &*valid_mask_;
    // points_ is a member, so its storage is reused from frame to frame.
    std::vector<DetectedPoint>& points = points_;
    Q2_TRY_VOID(detect_points(*model, n, view, config_, mask, points));
    const double t_end = camera::timestamp_to_f64(std::chrono::system_clock::now());
    Q2_TRACE(kTrackerTarget, "{} {} {}: acquire {:.1} msec, preprocess {:.1} msec, process {:.1} msec", ros_name_, n,
             bg_state_.running()->frames_since_update, Msec{acquire}, Msec{t_start - frame_time},
             Msec{t_end - t_start});
    // datagram_ is a reused member buffer; it is written first and then sent.
    Q2_TRY_VOID(write_detection_datagram(datagram_, ros_name_, t_start, frame.host_frame_number, points, bins_));
    Q2_TRY_VOID(socket_->send(datagram_));
    display.reserve(config_.max_num_points);  // once: the list is the caller's, kept
    for (const DetectedPoint& p : points) display.push_back(to_display_point(p));
  }

  const auto now = now_();
  // The interval runs from the previous send. The clock is read again after sending, so the time
  // spent sending is not counted toward the next interval.
  if (now - last_periodic_image_ > kPeriodicImageInterval) {
    Q2_TRY_VOID(send_image(view, /*requested=*/false));
    last_periodic_image_ = now_();
  }

  // Commands held from earlier frames are retried on each frame, before a new command can add
  // more.
  Q2_TRY_VOID(pass_held_cam_args());
  q2::RecvStatus status;
  // At most one command per frame; an open but empty channel leaves command empty.
  std::optional<TrackerCommand> command = rx_tracker_command_.try_recv(&status);
  if (status == q2::RecvStatus::Closed) return q2::Err(ImageTrackerErrorKind(TryRecvError::Disconnected));
  if (command) Q2_TRY_VOID(handle_command(std::move(*command), view));
  return {};
}

TrackerStatus Vireon::send_image(fastimage::ImageView<uint8_t> view, bool requested) {
  RosImage img = mono8_image(view);
  // A requested image and a periodic image carry the same mono8 copy and differ only in their
  // message type.
  ToRos m = requested ? ToRos(RequestedImage{std::move(img)}) : ToRos(PeriodicImage{std::move(img)});
  if (!tx_to_ros_.send(std::move(m)).ok()) return q2::Err(ImageTrackerErrorKind::ros_client_error("SendError(..)"));
  return {};
}

// The new command goes behind any held ones, so commands reach the camera in the order they came.
TrackerStatus Vireon::forward(wire::CamArg arg) {
  held_cam_args_.push_back(std::move(arg));
  return pass_held_cam_args();
}

TrackerStatus Vireon::pass_held_cam_args() {
  // Never waits: the camera-command handler, which empties this queue, may
  // itself be waiting for room in the frame queue, which only this thread
  // empties. A full queue keeps the rest for the next frame.
  while (!held_cam_args_.empty()) {
    auto queued = cam_args_tx_.try_send(std::move(held_cam_args_.front()));
    if (queued.ok()) {
      held_cam_args_.pop_front();
      continue;
    }
    // A failed try_send hands the value back, and it is put back at the front so the order is
    // kept.
    held_cam_args_.front() = std::move(queued.error().value);
    // A full channel stops the loop here and keeps the rest; only a closed channel goes on.
    if (!queued.error().is_closed()) break;
    // A closed channel is an error unless run_ending_ is set and reports that the run is ending.
    if (!run_ending_ || !run_ending_()) return q2::Err(ImageTrackerErrorKind::ros_client_error("SendError(\"...\")"));
    // The handler goes before the frame thread at the end of the run: what
    // is still held would never be applied.
    for (const wire::CamArg& arg : held_cam_args_)
      Q2_DEBUG(kTrackerTarget, "camera command {} not forwarded: its handler has ended (the run is ending)", arg);
    held_cam_args_.clear();
  }
  return {};
}

TrackerStatus Vireon::handle_command(TrackerCommand command, fastimage::ImageView<uint8_t> view) {
  return std::visit(
      q2::Overload{
          [&](cmd::GetImage) { return send_image(view, /*requested=*/true); },
          [&](cmd::TakeBackground) -> TrackerStatus {
            bg_state_.reset();
            return {};
          },
          [&](cmd::SetCollectingBackground c) -> TrackerStatus {
            config_.do_update_background_model = c.value;
            return {};
          },
          [&](cmd::SetExpectedTriggerFramerate) -> TrackerStatus { return {}; },
          [&](cmd::SetGainDb c) { return forward(wire::CamArg::SetGain{c.value}); },
          [&](cmd::SetExposureUsec c) { return forward(wire::CamArg::SetExposureTime{static_cast<double>(c.value)}); },
          [&](cmd::SetExternalTrigger c) {
            return forward(wire::CamArg::SetTriggerMode{c.value ? camera::TriggerMode::On : camera::TriggerMode::Off});
          },
          [&](cmd::SetTriggerClockModel c) -> TrackerStatus {
            // A NaN gain clears the model, so acquire shows as NaN in the trace.
            if (std::isnan(c.value.gain))
              clock_model_.reset();
            else
              clock_model_ = c.value;
            return {};
          },
          [&](cmd::SetFrameOffset c) -> TrackerStatus {
            frame_offset_ = c.value;
            return {};
          },
          [&](cmd::Quit) { return forward(wire::CamArg::DoQuit{}); },
      },
      std::move(command));
}

}  // namespace tracker
