// Acquisition: the frame thread that fills queued buffers at the frame rate.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "device_core.h"

namespace camemu {
namespace {

// Wall-clock nanoseconds since 1970, the unit of GrabResult::time_stamp.
uint64_t realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Takes the bit depth from the format name's ending: "Mono12" gives 12, "Mono16" gives 16, and
// anything else gives 8.
uint32_t bits_of(const std::string& pixel_format) {
  if (pixel_format.ends_with("16")) return 16;
  if (pixel_format.ends_with("12")) return 12;
  return 8;
}

}  // namespace

void DeviceCore::start_acquisition_locked() {
  // Starting while already running does nothing. The frame thread is created on the first start
  // and kept across stops until the destructor joins it.
  if (acquiring_) return;
  acquiring_ = true;
  frames_this_start_ = 0;
  ++stats_.acquisition_starts;
  if (!frame_thread_.joinable()) frame_thread_ = std::thread(&DeviceCore::frame_loop, this);
  cv_.notify_all();
}

void DeviceCore::stop_acquisition_locked() {
  if (acquiring_) ++stats_.acquisition_stops;
  acquiring_ = false;
  // Software triggers still pending when acquisition stops are dropped.
  triggers_ = 0;
  cv_.notify_all();
}

double DeviceCore::frame_rate_locked() const {
  // With the limit off, cfg.fps rules. With it on, the lower of the two rules: fps 30 with a limit
  // of 10 gives 10, and cfg.fps 0 takes the limit as it is.
  if (!f_.frame_rate_enable->value_locked()) return cfg.fps;
  const double limit = f_.frame_rate->value_locked();
  return cfg.fps > 0 ? std::min(cfg.fps, limit) : limit;
}

FrameGeometry DeviceCore::geometry_locked() const {
  FrameGeometry g;
  g.width = uint32_t(f_.width->value_locked());
  g.height = uint32_t(f_.height->value_locked());
  g.offset_x = uint32_t(f_.offset_x->value_locked());
  g.offset_y = uint32_t(f_.offset_y->value_locked());
  g.bin_h = uint32_t(f_.bin_h->value_locked());
  g.bin_v = uint32_t(f_.bin_v->value_locked());
  g.bits = bits_of(f_.pixel_format->value_locked());
  return g;
}

// Exposure and gain scale the picture relative to 10 ms at 0 dB; an
// automatic mode is taken to have found the right level.
double DeviceCore::brightness_locked() const {
  double factor = 1;
  // For example, an exposure of 20000 gives a factor of 20000 / 10000 = 2.
  if (f_.exposure_auto->value_locked() == "Off") factor *= f_.exposure->value_locked() / 10000.0;
  if (f_.gain_auto->value_locked() == "Off") {
    // Without a float gain node, raw gain is converted at 0.0359 dB per step. A gain of 6 dB gives
    // 10^(6/20), about 2.
    const double db = f_.gain ? f_.gain->value_locked() : double(f_.gain_raw->value_locked()) * 0.0359;
    factor *= std::pow(10.0, db / 20.0);
  }
  return std::clamp(factor, 0.0, 64.0);
}

// True while a trigger the frame waits for has not come: a hardware line
// never fires here, a software trigger comes from TriggerSoftware.
bool DeviceCore::trigger_blocks_locked(bool* needs_software_trigger) const {
  bool& needs_software = *needs_software_trigger;
  needs_software = false;
  // Checks every selector entry. Any enabled trigger whose source is not Software blocks for good;
  // software triggers block only until one has been counted.
  for (size_t i = 0; i < f_.trigger_selector->entries().size(); ++i) {
    if (f_.trigger_mode->value_for_locked(i) != "On") continue;
    if (f_.trigger_source->value_for_locked(i) != "Software") return true;
    needs_software = true;
  }
  return needs_software && triggers_ == 0;
}

void DeviceCore::frame_loop() {
  using clock = std::chrono::steady_clock;
  std::unique_lock lk(mu_);
  clock::time_point next_due{};
  bool running = false;
  bool underrun_noted = false;
  while (!shutdown_) {
    if (acquiring_ && !removed_) {
      // delivered_ counts frames over all starts, so unplug_after=0 removes the device before its
      // first frame.
      if (cfg.unplug_after && delivered_ >= *cfg.unplug_after) remove_locked();
      if (cfg.stall_after && delivered_ >= *cfg.stall_after) stalled_ = true;
    }
    if (!acquiring_ || removed_ || stalled_) {
      running = false;
      // Sleeps until a notify: a new setting, a queued buffer, a start, or shutdown.
      cv_.wait(lk);
      continue;
    }
    if (!running) {
      running = true;
      // Pacing restarts from now after each pause, so resuming does not produce a burst of frames.
      next_due = clock::now();
    }
    bool software_trigger = false;
    if (trigger_blocks_locked(&software_trigger)) {
      cv_.wait(lk);
      continue;
    }
    const double fps = frame_rate_locked();
    if (fps > 0 && clock::now() < next_due) {
      cv_.wait_until(lk, next_due);
      continue;
    }
    if (input_.empty()) {
      if (!underrun_noted) ++stats_.underruns;
      underrun_noted = true;
      cv_.wait(lk);
      continue;
    }
    underrun_noted = false;
    // Each frame made under a software trigger uses up one counted trigger.
    if (software_trigger) --triggers_;

    const uintptr_t handle = input_.front();
    input_.pop_front();
    Buffer& b = buffers_.at(handle);
    b.where = Where::InFlight;
    const uint64_t block = ++block_counter_;
    const FrameGeometry g = geometry_locked();
    const double brightness = brightness_locked();
    GrabResult r;
    r.buffer = b.data;
    r.handle = reinterpret_cast<BufferHandle>(handle);
    r.context = b.context;
    r.block_id = block;
    r.size_x = int32_t(g.width);
    r.size_y = int32_t(g.height);
    const bool fail = cfg.fail_every && block % cfg.fail_every == 0;
    // Failure wins when both counters hit the same block. With fail_every=2 and cancel_every=3,
    // block 6 fails.
    const bool cancel = !fail && cfg.cancel_every && block % cfg.cancel_every == 0;
    const bool fits = b.size >= g.payload_size();
    void* data = b.data;
    // Tells close() to wait while the lock is released and the buffer is being written.
    in_flight_ = true;

    // Rendering runs without the lock so that node access and queueing go on meanwhile. The buffer
    // is already marked InFlight and out of input_.
    lk.unlock();
    if (!fail && !cancel && fits) {
      // The renderer is created lazily and only ever used on this thread.
      if (!renderer_) renderer_ = std::make_unique<SceneRenderer>(cfg.scene, scene_params());
      renderer_->render(g, block, brightness, static_cast<uint8_t*>(data));
    }
    const uint64_t stamp = cfg.timestamps ? realtime_ns() : 0;
    lk.lock();

    in_flight_ = false;
    if (fail) {
      r.status = GrabStatus::Failed;
      r.error_code = kErrorInjectedFailure;
      r.error_description = "injected grab failure of frame " + std::to_string(block);
      ++stats_.frames_failed;
    } else if (cancel) {
      r.status = GrabStatus::Canceled;
      ++stats_.frames_canceled;
    } else if (!fits) {
      r.status = GrabStatus::Failed;
      r.error_code = kErrorBufferTooSmall;
      r.error_description = "the buffer of " + std::to_string(b.size) + " bytes is smaller than the payload of " +
                            std::to_string(g.payload_size()) + " bytes";
      ++stats_.frames_failed;
    } else {
      r.status = GrabStatus::Grabbed;
      r.payload_size = g.payload_size();
      r.time_stamp = stamp;
      ++stats_.frames_grabbed;
    }
    push_result_locked(std::move(r));
    ++delivered_;
    ++frames_this_start_;
    const std::string& mode = f_.acquisition_mode->value_locked();
    // SingleFrame stops after one frame of this start. MultiFrame stops once frames_this_start_
    // reaches AcquisitionFrameCount.
    if ((mode == "SingleFrame" && frames_this_start_ >= 1) ||
        (mode == "MultiFrame" && int64_t(frames_this_start_) >= f_.frame_count->value_locked()))
      stop_acquisition_locked();
    // "Once" settles after one frame.
    if (f_.exposure_auto->value_locked() == "Once") f_.exposure_auto->store_locked("Off");
    if (f_.gain_auto->value_locked() == "Once") f_.gain_auto->store_locked("Off");
    if (fps > 0) {
      const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
      next_due += period;
      const auto now = clock::now();
      // At 100 fps (a 10 ms period), a thread running 25 ms late moves next_due to now instead of
      // delivering the missed frames back to back.
      if (next_due + period < now) next_due = now;  // fell behind: no burst to catch up
    }
    cv_.notify_all();
  }
}

}  // namespace camemu
