/*
 * Starts and stops the camera's image stream on stream grabber channel 0. start_acquisition writes
 * binning, reads PayloadSize, sets up the grabber through open_and_queue and executes
 * AcquisitionStart, recording in a StartProgress how far the grabber got so that undo_start
 * reverses just those steps on failure. stop_acquisition runs the reverse order on the grabber
 * kept in PylonCameraState. Both reset the readiness thread before the grabber or wait object
 * changes.
 */
#include "acquisition.h"

#include <string>
#include <vector>

#include "camera-pylon/sdk/grabber.h"
#include "camera-pylon/sdk/nodes.h"
#include "camera-pylon/sdk/session.h"
#include "common/log.h"
#include "device_nodes.h"
#include "env_int.h"
#include "errors.h"

namespace camera_pylon::detail {
namespace {

using namespace camera_pylon::sdk;

PylonStatus apply_binning(PylonDevice& device) {
  // Unset leaves binning untouched; a set value goes to both axes, horizontal first, so a failure
  // on the vertical one leaves the horizontal one already written.
  Q2_TRY(std::optional<int64_t> bins, env_i64("STRIX_BIN_PIXELS", "bins"));
  if (!bins) return {};
  Q2_TRY_VOID(set_integer_value(device, "BinningHorizontal", *bins));
  Q2_TRY_VOID(set_integer_value(device, "BinningVertical", *bins));
  Q2_INFO(kTarget, "using {} pixel binning", *bins);
  return {};
}

PylonStatus apply_resend(StreamGrabber& grabber) {
  // Any nonzero value turns resend on and zero turns it off; the steps repeat set_boolean_value by
  // hand because that setter only takes a device, not a stream grabber.
  Q2_TRY(std::optional<int64_t> value, env_i64("STRIX_PYLON_ENABLE_RESEND", "enable_resend"));
  if (!value) return {};
  const bool on = *value != 0;
  Q2_DEBUG("pylon", "setting boolean value {} to {}", "EnableResend", on);
  Q2_TRY(NodeMap map, IStreamGrabber_node_map(grabber));
  Q2_TRY(BooleanNode node, boolean_node(map, "EnableResend"));
  Q2_TRY_VOID(IBoolean_set_value(node, on));
  Q2_INFO(kTarget, "set EnableResend: {}", on);
  return {};
}

PylonResult<WaitObjectHandle> open_and_queue(StreamGrabber& g, int64_t payload, StartProgress& p) {
  Q2_TRY_VOID(IStreamGrabber_open(g));
  // Each flag is set right after its step succeeds, so undo_start finishes or closes only what
  // really was prepared or opened.
  p.opened = true;
  Q2_TRY(WaitObjectHandle wait, IStreamGrabber_get_wait_object(g));
  Q2_TRY_VOID(set_integer_value(g, "MaxNumBuffer", kBufferCount));
  // Every buffer is one PayloadSize long, e.g. a payload of 1000 gives ten 1000-byte buffers and a
  // MaxBufferSize of 1000.
  Q2_TRY_VOID(set_integer_value(g, "MaxBufferSize", payload));
  Q2_TRY_VOID(IStreamGrabber_prepare_grab(g));
  p.prepared = true;
  std::vector<BufferHandle> handles;
  handles.reserve(kBufferCount);
  for (int i = 0; i < kBufferCount; ++i) {
    Q2_TRY(BufferHandle h, IStreamGrabber_register_buffer(g, std::vector<uint8_t>(size_t(payload))));
    handles.push_back(h);
  }
  // Marked before queueing, so a failure partway through the loop still makes undo_start cancel
  // the grab for buffers already queued.
  p.queued = true;
  for (BufferHandle h : handles) Q2_TRY_VOID(IStreamGrabber_queue_buffer(g, h));
  return wait;
}

// Every pending result retrieved and released.
PylonStatus drain_results(StreamGrabber& g) {
  for (;;) {
    Q2_TRY(std::optional<GrabResult> r, IStreamGrabber_retrieve_result(g));
    if (!r) return {};
  }
}

}  // namespace

void undo_start(StreamGrabber& g, const StartProgress& p) {
  if (p.queued) {
    (void)IStreamGrabber_cancel_grab(g);
    (void)drain_results(g);
  }
  while (g.buffer_count() > 0)
    if (!g.pop_buffer().ok()) break;  // the grabber keeps what the SDK still holds
  if (p.prepared) (void)IStreamGrabber_finish_grab(g);
  if (p.opened) (void)IStreamGrabber_close(g);
}

PylonStatus start_acquisition(PylonCameraState& s) {
  Q2_TRY_VOID(apply_binning(s.device));
  Q2_TRY(int64_t payload, read_integer(s.device, "PayloadSize"));
  // No grabber has been touched yet, so a refused size needs no undoing.
  if (payload <= 0) return q2::Err(PylonError("PayloadSize " + std::to_string(payload) + " is no buffer size"));
  Q2_TRY(size_t channels, IPylonDevice_num_stream_grabber_channels(s.device));
  if (channels == 0) return q2::Err(PylonError("The transport layer doesn't support image streams"));
  Q2_TRY(StreamGrabber grabber, IPylonDevice_stream_grabber(s.device, 0));
  Q2_TRY_VOID(apply_resend(grabber));
  StartProgress progress;
  auto wait = open_and_queue(grabber, payload, progress);
  // Joins a setup failure and an AcquisitionStart failure into one status so both take the same
  // undo path below.
  PylonStatus started = [&]() -> PylonStatus {
    if (!wait.ok()) return q2::Err(std::move(wait).error());
    return execute_command(s.device, "AcquisitionStart");
  }();
  if (!started.ok()) {
    undo_start(grabber, progress);
    return started;
  }
  s.readiness.reset();  // it waited on the previous wait object
  s.grabber = std::move(grabber);
  s.wait_object = *wait;
  return {};
}

void abandon_grab(StreamGrabber& g) { undo_start(g, StartProgress{true, true, true}); }

PylonStatus stop_acquisition(PylonCameraState& s) {
  if (!s.grabber) return {};
  // The readiness thread must not wait on a grabber being closed; a task
  // waiting for it is woken and finds the stream stopped.
  s.readiness.reset();
  StreamGrabber& g = *s.grabber;
  Q2_TRY_VOID(execute_command(s.device, "AcquisitionStop"));
  Q2_TRY_VOID(IStreamGrabber_cancel_grab(g));
  Q2_TRY_VOID(drain_results(g));
  for (;;) {
    Q2_TRY(std::optional<std::vector<uint8_t>> buffer, g.pop_buffer());
    if (!buffer) break;
  }
  Q2_TRY_VOID(IStreamGrabber_finish_grab(g));
  Q2_TRY_VOID(IStreamGrabber_close(g));
  s.grabber.reset();
  return {};
}

}  // namespace camera_pylon::detail
