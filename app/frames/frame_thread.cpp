// The frame thread: one message at a time from the frame queue; everything
// it owns (tracker, movie, tracking table) is closed on every way out.
#include "app/frames/frame_thread.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/entry/app_info.h"
#include "app/frames/frame_rate.h"
#include "app/frames/live_overlay.h"
#include "app/frames/tracking_data.h"
#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "common/debug_text.h"
#include "common/drop_warning.h"
#include "common/error_chain.h"
#include "common/log.h"
#include "common/log_quote.h"
#include "common/new_file.h"
#include "fmf/fmf_writer.h"

namespace app {
namespace {

using live_view::FirehoseFrame;
using live_view::FirehosePoint;
using tracker::Vireon;

class FrameWorker {
 public:
  FrameWorker(FrameThreadArgs& args, FrameThreadEnv& env)
      : a_(args), env_(env), tracking_(args.csv_save_dir, env.local_time) {}

  // Closes in the one order that holds on every way out.
  ~FrameWorker() { close_all(); }

  q2::Status<TarsioError> run() {
    const std::string version = APP_VERSION().text();
    auto built = env_.build_tracker(a_.camera_name, a_.width, a_.height, std::move(a_.tracker_cfg),
                                    std::move(a_.cam_args_tx), version);
    if (!built.ok()) return q2::Err(TarsioError(std::move(built).error()));
    tracker_.emplace(std::move(built).value());
    tracker_->set_run_ending(env_.run_ending);

    if (a_.start_barrier) a_.start_barrier->arrive_and_wait();
    a_.start_barrier.reset();

    for (;;) {
      if (store_) {
        // Never waits: a busy lock keeps the previous value.
        if (auto on = store_->try_read([](const wire::SharedState& s) { return s.is_tracking; })) tracking_on_ = *on;
      }
      std::optional<Msg> msg = a_.msg_rx.recv();
      if (!msg) return {};  // every sender gone: the end of the run
      Q2_TRY_VOID(std::visit([this](auto&& m) { return handle(std::move(m)); }, std::move(msg->v)));
      step();
    }
  }

  void close_all() {
    if (closed_) return;
    closed_ = true;
    warn_live_dropped(live_drops_.take_pending());
    tracking_.close();
    notify_closed("tables");
    tracker_.reset();
    notify_closed("tracker");
    close_movie();
    notify_closed("movie");
  }

 private:
  using Status = q2::Status<TarsioError>;

  void notify_closed(std::string_view what) {
    step();
    if (env_.closed) env_.closed(what);
  }

  void step() noexcept {
    if (progress_) progress_->step();
  }

  void close_movie() {
    if (movie_) movie_->close();
    movie_.reset();
  }

  // The browser must see that nothing is being recorded any more, unless
  // the switch has been set again since this movie was asked for.
  void recording_stopped(const SwitchClaim& claim) {
    if (store_)
      store_->modify([&](wire::SharedState& s) {
        if (!claim.stands()) return;
        s.is_recording = false;
        s.recording_filename.reset();
      });
  }

  // The free name is chosen here, where the file is made: starts that
  // follow each other quickly get one new movie each, and a name the file
  // system refuses is reported, not tried again.
  Status handle(Msg::StartFMF m) {
    auto file = q2::create_new_file(m.path);
    if (!file.ok())
      return movie_refused(file.error().path, fmf::FMFError(fmf::FMFErrorKind::Io{std::move(file.error().error)}),
                           m.claim);
    auto w = fmf::FMFWriter::create(std::move(file->fd), a_.width, a_.height, a_.pixel_format,
                                    fmf::TimestampSource::HostTimestamps);
    if (!w.ok()) return movie_refused(file->path, w.error(), m.claim);
    // The new file exists before the old one is completed.
    close_movie();
    movie_.emplace(std::move(w).value());
    movie_claim_ = std::move(m.claim);
    return {};
  }

  Status movie_refused(std::string_view path, const fmf::FMFError& error, const SwitchClaim& claim) {
    Q2_ERROR(kTarget, "cannot record movie {}: {}", q2::log_quote(path), q2::error_chain_text(error));
    // An older movie would go on filling behind the browser's back.
    close_movie();
    recording_stopped(claim);
    return {};
  }

  Status handle(Msg::StopFMF) {
    close_movie();
    return {};
  }

  Status handle(Msg::SetIsSavingTracking m) {
    if (m.value)
      tracking_.start();
    else
      tracking_.stop();
    tracking_claim_ = std::move(m.claim);
    return {};
  }

  Status handle(Msg::SetExpConfig m) {
    auto r = tracker_->set_config(std::move(m.config));
    if (!r.ok()) return q2::Err(TarsioError(std::move(r).error()));
    return {};
  }

  Status handle(Msg::Store m) {
    if (!m.store) return {};
    m.store->modify([](wire::SharedState& s) { s.is_tracking = true; });
    store_ = std::move(m.store);
    return {};
  }

  Status handle(Msg::ResetBackground) {
    (void)tracker_->reset_background();
    return {};
  }

  Status handle(Msg::Frame m) {
    m.charge.release();  // taken: no longer waiting in the queue
    camera::CameraFrame& frame = m.frame;

    if (auto rate = rate_.update(frame.host_frame_number, frame.host_timestamp); rate && store_) {
      const float fps = static_cast<float>(*rate);
      store_->modify([fps](wire::SharedState& s) { s.measured_fps = fps; });
    }

    live_view::FirehosePoints live_points;
    std::optional<live_view::ValidRegionOverlay> valid_display;
    if (tracking_on_) {
      std::vector<tracker::DisplayPoint>& points = points_;
      Q2_TRY_VOID(tracker_->process_frame(frame, points));
      auto saved = tracking_.frame_step(frame, points, [this] { return tracker_->config(); });
      if (!saved.ok()) {
        Q2_ERROR(kTarget, "tracking data not saved: {}", q2::error_chain_text(saved.error()));
        if (store_)
          store_->modify([this](wire::SharedState& s) {
            if (tracking_claim_.stands()) s.is_saving_tracking = false;
          });
      }
      for (const auto& p : points) live_points.push_back(FirehosePoint{p.x, p.y, p.orientation});
      valid_display = valid_region_overlay(tracker_->valid_region());
    }

    if (movie_) {
      auto w = movie_->write(frame);
      if (!w.ok()) {
        Q2_ERROR(kTarget, "movie stopped after {} frames: {}", movie_->n_frames(), q2::error_chain_text(w.error()));
        close_movie();
        recording_stopped(movie_claim_);
      }
    }

    // A slow live view only costs it frames.
    q2::ByteCharge charge;
    if (a_.live_frame_bytes) {
      charge = q2::ByteBudget::charge(a_.live_frame_bytes, frame.image_data.capacity());
      if (!charge) {
        live_dropped("over the live-frame queue's byte bound");
        return {};
      }
    }
    auto sent = a_.firehose_frame_tx.try_send(FirehoseFrame{std::move(frame), std::move(live_points), std::nullopt,
                                                            std::move(valid_display), std::move(charge)});
    if (sent.ok()) {
      warn_live_dropped(live_drops_.overdue());
    } else {
      live_dropped(sent.error().display());
    }
    return {};
  }

  void live_dropped(std::string_view why) {
    last_live_drop_ = why;  // reuses its capacity
    warn_live_dropped(live_drops_.count());
  }
  // Lines after the first of a burst name the reason of its last drop.
  void warn_live_dropped(uint64_t n) {
    if (n) Q2_WARN(kTarget, "live view: {} frame(s) dropped: {}", n, last_live_drop_);
  }

  FrameThreadArgs& a_;
  FrameThreadEnv& env_;
  FrameProgress* const progress_ = env_.progress.get();
  std::optional<Vireon> tracker_;
  std::vector<tracker::DisplayPoint> points_;  // the tracker's points, storage kept from frame to frame
  std::optional<fmf::FMFWriter> movie_;
  SwitchClaim movie_claim_;
  TrackingData tracking_;
  SwitchClaim tracking_claim_;
  std::shared_ptr<StateStore> store_;
  bool tracking_on_ = false;
  FrameRateMeter rate_;
  q2::DropWarning live_drops_;
  std::string last_live_drop_;
  bool closed_ = false;
};

}  // namespace

q2::Status<TarsioError> frame_process_thread(FrameThreadArgs args, FrameThreadEnv env) {
  FrameWorker worker(args, env);
  auto r = worker.run();
  worker.close_all();
  return r;
}

void frame_thread_main(FrameThreadArgs args, FrameThreadEnv env) {
  auto r = frame_process_thread(std::move(args), std::move(env));
  if (r.ok()) return;
  for (const std::string& line : q2::error_log_lines(r.error())) Q2_ERROR(kTarget, "{}", line);
  exit_process_now(1);
}

}  // namespace app
