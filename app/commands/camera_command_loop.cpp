/*
 * Camera commands are applied one at a time: camera_command_loop receives each command,
 * handle_camera_command passes it to apply_camera_command, and that function dispatches on the
 * command's variant to a helper that writes the camera and updates the shared state. Of the
 * state-changing handlers, each runs one StateStore::modify; only the recording, tracking-saving
 * and tracker-configuration commands produce a message for frame_process_thread. That message is
 * sent only after modify has returned: try_send first, then an awaited async_send, and the loop
 * takes no further command until the message is queued. The SwitchClaim fields are renewed or
 * withdrawn inside the same modify that flips the matching switch, so the claim a message carries
 * always matches the state.
 */
#include "app/commands/camera_command_loop.h"

#include <boost/asio/use_awaitable.hpp>

#include "app/frames/recording_name.h"
#include "app/loop/process_exit.h"
#include "common/asio_channel.h"
#include "common/log.h"
#include "common/log_quote.h"
#include "common/overload.h"
#include "tracker/config_yaml.h"

namespace app {
namespace {

using camera::AutoMode;
using camera::Camera;

// A setting that is not read back: the record shows the requested value.
template <class V, class Write>
void set_and_record(CameraCommandContext& ctx, const char* what, camera::CamStatus (Camera::*setter)(V), V value,
                    Write write) {
  // Calls the given member-function pointer on the shared camera. On failure it returns before
  // modify, so the shared state keeps its old value.
  auto set = ((*ctx.camera).*setter)(value);
  if (!set.ok()) {
    Q2_ERROR("tarsio", "setting {}: {}", what, set.error().debug());
    return;
  }
  // Records the requested value, not a value read back from the camera.
  ctx.store->modify([&](wire::SharedState& s) { write(s, value); });
}

// An auto mode: the record shows what the camera reports afterwards, or the
// requested mode when it cannot be read back.
void set_auto_mode(CameraCommandContext& ctx, const char* what, camera::CamStatus (Camera::*setter)(AutoMode),
                   camera::CamResult<AutoMode> (Camera::*getter)(), AutoMode requested,
                   AutoMode wire::SharedState::*field) {
  auto set = ((*ctx.camera).*setter)(requested);
  if (!set.ok()) {
    Q2_ERROR("tarsio", "setting {}: {}", what, set.error().debug());
    return;
  }
  // The camera is read back only after a successful set. If the read fails, the requested mode is
  // still recorded (with an error logged), so the state changes either way.
  auto back = ((*ctx.camera).*getter)();
  AutoMode shown = requested;
  if (back.ok()) {
    shown = *back;
  } else {
    Q2_ERROR("tarsio", "after setting {}, error getting: {}", what, back.error().debug());
  }
  ctx.store->modify([&](wire::SharedState& s) { s.*field = shown; });
}

// The comparison and the change happen in one modify. An unchanged value yields no message, so a
// repeated "on" does not start a second movie.
std::optional<Msg> set_is_recording(CameraCommandContext& ctx, bool on) {
  return ctx.store->modify([&](wire::SharedState& s) -> std::optional<Msg> {
    if (on == s.is_recording) return std::nullopt;
    if (!on) {
      Q2_INFO("tarsio", "changed recording value: do_recording={}", on);
      s.is_recording = false;
      // The claim is withdrawn under the lock before StopFMF is returned.
      ctx.recording.withdraw();
      return Msg(Msg::StopFMF{});
    }
    // The name comes from the current format_str and ctx.local_time(). A template that fails to
    // format returns before is_recording is set, so no message is sent.
    auto name = format_file_name(s.format_str, ctx.local_time());
    if (!name.ok()) {
      // Nothing is recorded: the switch stays off in every browser.
      Q2_ERROR("tarsio", "not starting a recording: {}", name.error().message);
      return std::nullopt;
    }
    Q2_INFO("tarsio", "changed recording value: do_recording={}", on);
    s.is_recording = true;
    // The claim is renewed before ctx.recording is copied into StartFMF, so the message carries
    // the new claim.
    ctx.recording.renew();
    // frame_process_thread makes the file, under a free name.
    return Msg(Msg::StartFMF{std::move(*name), s.recording_framerate, ctx.recording});
  });
}

// Only the length is examined here; the conversions when the next
// recording starts.
void set_format_str(CameraCommandContext& ctx, std::string tmpl) {
  // The limit is in bytes, and a template of exactly kMaxFileNameTemplateBytes is accepted.
  if (tmpl.size() > kMaxFileNameTemplateBytes) {
    Q2_ERROR("tarsio", "file-name template refused, longer than {} bytes: {}", kMaxFileNameTemplateBytes,
             q2::log_quote(tmpl));
    return;
  }
  ctx.store->modify([&](wire::SharedState& s) { s.format_str = std::move(tmpl); });
}

std::optional<Msg> set_exp_config(CameraCommandContext& ctx, std::string text) {
  // Parsing happens before modify, outside the state lock.
  auto parsed = tracker::deserialize_tracking_config(text);
  std::optional<Msg> msg;
  ctx.store->modify([&](wire::SharedState& s) {
    if (!parsed.ok()) {
      // buf and the configuration in force stay as they were.
      s.last_set_exp_config.error_message = parsed.error().description();
      return;
    }
    // On success, buf and actual_exp_config_yaml share one SharedText, and any earlier error is
    // cleared.
    s.last_set_exp_config.buf = q2::SharedText(text);
    s.last_set_exp_config.error_message.reset();
    s.actual_exp_config_yaml = s.last_set_exp_config.buf;
    msg = Msg(Msg::SetExpConfig{std::move(parsed).value()});
  });
  // Stays nullopt when parsing failed, so only a valid configuration reaches the frame thread.
  return msg;
}

// Never returns; this lets handle_camera_command call it from either failure branch without a
// following co_return.
[[noreturn]] void stop_on_lost_frame_thread(std::string_view msg_name) {
  // frame_process_thread ends the process itself when it fails; a frame
  // queue without receiver while commands still arrive is an internal fault.
  Q2_ERROR("tarsio", "send {}: sending on a closed channel", msg_name);
  exit_process_now(1);
}

}  // namespace

std::optional<Msg> apply_camera_command(CameraCommandContext& ctx, wire::CamArg cmd) {
  Q2_INFO("tarsio", "handling camera command {}", cmd);
  using C = wire::CamArg;
  using N = std::optional<Msg>;
  // Each alternative of cmd.v returns the optional message. Only SetIsRecording,
  // SetIsSavingTracking and CamArgSetExpConfig can return one.
  return std::visit(q2::Overload{
                        [&](C::SetExposureTime& c) -> N {
                          set_and_record(ctx, "exposure_time", &Camera::set_exposure_time, c.value,
                                         [](wire::SharedState& s, double v) { s.exposure_time.current = v; });
                          return std::nullopt;
                        },
                        [&](C::SetGain& c) -> N {
                          set_and_record(ctx, "gain", &Camera::set_gain, c.value,
                                         [](wire::SharedState& s, double v) { s.gain.current = v; });
                          return std::nullopt;
                        },
                        [&](C::SetTriggerMode& c) -> N {
                          set_and_record(ctx, "trigger_mode", &Camera::set_trigger_mode, c.value,
                                         [](wire::SharedState& s, camera::TriggerMode v) { s.trigger_mode = v; });
                          return std::nullopt;
                        },
                        [&](C::SetTriggerSelector& c) -> N {
                          set_and_record(
                              ctx, "trigger_selector", &Camera::set_trigger_selector, c.value,
                              [](wire::SharedState& s, camera::TriggerSelector v) { s.trigger_selector = v; });
                          return std::nullopt;
                        },
                        [&](C::SetExposureAuto& c) -> N {
                          set_auto_mode(ctx, "exposure_auto", &Camera::set_exposure_auto, &Camera::exposure_auto,
                                        c.value, &wire::SharedState::exposure_auto);
                          return std::nullopt;
                        },
                        [&](C::SetGainAuto& c) -> N {
                          set_auto_mode(ctx, "gain_auto", &Camera::set_gain_auto, &Camera::gain_auto, c.value,
                                        &wire::SharedState::gain_auto);
                          return std::nullopt;
                        },
                        [&](C::SetIsRecording& c) -> N { return set_is_recording(ctx, c.value); },
                        [&](C::CamArgSetIsTracking& c) -> N {
                          // frame_process_thread reads the switch from the store itself.
                          ctx.store->modify([&](wire::SharedState& s) { s.is_tracking = c.value; });
                          return std::nullopt;
                        },
                        [&](C::SetIsSavingTracking& c) -> N {
                          // Forwarded every time, also when the switch does not change.
                          ctx.store->modify([&](wire::SharedState& s) {
                            // Stores the value, then renews or withdraws the claim in the same
                            // modify.
                            s.is_saving_tracking = c.value;
                            if (c.value)
                              ctx.saving_tracking.renew();
                            else
                              ctx.saving_tracking.withdraw();
                          });
                          return Msg(Msg::SetIsSavingTracking{c.value, ctx.saving_tracking});
                        },
                        [&](C::CamArgSetExpConfig& c) -> N { return set_exp_config(ctx, std::move(c.value)); },
                        [&](C::SetFormatStr& c) -> N {
                          set_format_str(ctx, std::move(c.value));
                          return std::nullopt;
                        },
                        [&](C::SetRecordingFps& c) -> N {
                          // Read from the state by set_is_recording when the next StartFMF is
                          // built.
                          ctx.store->modify([&](wire::SharedState& s) { s.recording_framerate = c.value; });
                          return std::nullopt;
                        },
                        [&](C::DoQuit&) -> N {
                          // Only published; the process goes on.
                          ctx.store->modify([](wire::SharedState& s) { s.do_quit = true; });
                          return std::nullopt;
                        },
                    },
                    cmd.v);
}

boost::asio::awaitable<void> handle_camera_command(CameraCommandContext& ctx, wire::CamArg cmd) {
  // apply_camera_command contains no co_await, so the whole state change finishes before any wait.
  std::optional<Msg> msg = apply_camera_command(ctx, std::move(cmd));
  if (!msg) co_return;
  // The state lock is released here, so frame_process_thread, which may wait
  // for that lock, keeps draining the queue.
  const std::string_view name = msg->name();
  // Fast path. When the queue is full, the refused message comes back in the error and is sent
  // again with async_send.
  auto queued = ctx.msg_tx.try_send(std::move(*msg));
  if (queued.ok()) co_return;
  if (queued.error().is_closed()) stop_on_lost_frame_thread(name);
  bool sent = co_await ctx.msg_tx.async_send(std::move(queued.error().value), boost::asio::use_awaitable);
  // async_send reports false when the receiver closed while this task waited.
  if (!sent) stop_on_lost_frame_thread(name);
}

boost::asio::awaitable<void> camera_command_loop(q2::Receiver<wire::CamArg> rx, CameraCommandContext ctx) {
  for (;;) {
    std::optional<wire::CamArg> cmd = co_await rx.async_recv(boost::asio::use_awaitable);
    if (!cmd) co_return;  // every sender is gone
    // Awaiting here keeps the next command unread until this command's message is queued, so frame
    // messages keep command order.
    co_await handle_camera_command(ctx, std::move(*cmd));
  }
}

}  // namespace app
