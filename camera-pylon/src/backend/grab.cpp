/*
 * Turns the next grab result of a started stream into a camera frame: a pending result is taken
 * without waiting, its status is classified, grabbed images become frames through frame_of, and
 * the buffer is requeued before returning. refuse_image and device_time check the image size and
 * translate the time stamp.
 */
#include "grab.h"

#include <chrono>
#include <span>
#include <vector>

#include "camera-pylon/sdk/grabber.h"
#include "common/log.h"
#include "errors.h"

namespace camera_pylon::detail {

using namespace camera_pylon::sdk;

namespace {

// The largest 32-bit value, passed to the wait when the caller gives no timeout.
constexpr uint32_t kInfinite = 4294967295u;

// The frame of a grab with status Grabbed, its pixels copied into a buffer
// of the pool.
camera::CamResult<camera::CameraFrame> frame_of(const GrabResult& r, const std::shared_ptr<q2::BufferPool>& pool) {
  const int32_t width = GrabResult_size_x(r);
  const int32_t height = GrabResult_size_y(r);
  const std::span<const uint8_t> bytes = GrabResult_get_buffer(r);
  // Refused before the pool is asked for a buffer.
  if (auto why = refuse_image(width, height, bytes.size())) return q2::Err(camera::CameraError(std::move(*why)));
  camera::CameraFrame f;
  f.image_data = pool->copy_of(bytes);
  f.buffer_pool = pool;
  f.roi = camera::FrameROI{0, 0, uint32_t(width), uint32_t(height)};
  f.device_timestamp = device_time(GrabResult_time_stamp(r));
  f.stride = uint32_t(GrabResult_size_x(r));
  f.block_id = GrabResult_block_id(r);
  f.pixel_format = camera::PixelFormat::MONO8;
  return f;
}

}  // namespace

std::optional<std::string> refuse_image(int32_t width, int32_t height, size_t payload_size) {
  // The product is taken in 64 bits so large sizes cannot overflow, e.g. 4000x3000 needs at least
  // 12000000 bytes; surplus bytes are accepted.
  if (width > 0 && height > 0 && uint64_t(payload_size) >= uint64_t(width) * uint64_t(height)) return std::nullopt;
  return "grab result of " + std::to_string(width) + "x" + std::to_string(height) + " pixels with " +
         std::to_string(payload_size) + " bytes refused";
}

std::optional<camera::Timestamp> device_time(uint64_t nanoseconds) {
  if (nanoseconds == 0) return std::nullopt;
  return camera::Timestamp(std::chrono::nanoseconds(int64_t(nanoseconds)));
}

camera::CamResult<camera::CameraFrame> grab_next_frame(PylonCameraState& s, std::optional<uint32_t> timeout_ms) {
  if (!s.grabber) return q2::Err(camera::CameraError("expected stream grabber"));
  if (!s.wait_object) return q2::Err(camera::CameraError("Expected wait object. Have you started streaming?"));
  // A result already waiting is taken without asking the wait object (one
  // system call less per frame while frames queue up); otherwise wait for one.
  auto retrieved = IStreamGrabber_retrieve_result(*s.grabber);
  if (!retrieved.ok()) return q2::Err(camera_error(retrieved.error()));
  if (!*retrieved) {
    auto signalled = WaitObject_wait(*s.wait_object, timeout_ms.value_or(kInfinite));
    if (!signalled.ok()) return q2::Err(camera_error(signalled.error()));
    // The wait ended without a signal, reported as a Timeout error, which poll treats as no frame
    // yet.
    if (!*signalled) return q2::Err(camera::CameraError(camera::CameraErrorKind::Timeout{}));
    retrieved = IStreamGrabber_retrieve_result(*s.grabber);
    if (!retrieved.ok()) return q2::Err(camera_error(retrieved.error()));
    // Signalled yet with nothing to retrieve is a plain message error, not Timeout.
    if (!*retrieved) return q2::Err(camera::CameraError("failed to retrieve a grab result"));
  }
  // Taken right after retrieval, before the status is inspected, and attached only to accepted
  // frames.
  const camera::Timestamp host_time =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  GrabResult& r = **retrieved;

  // A status that cannot be read still reaches the requeue below, so the buffer goes back to the
  // device.
  auto status = GrabResult_checked_status(r);
  std::optional<camera::CamResult<camera::CameraFrame>> outcome;
  if (!status.ok()) {
    outcome.emplace(q2::Err(camera_error(status.error())));
  } else if (*status == GrabStatus::Grabbed) {
    outcome.emplace(frame_of(r, s.frame_buffers));
    // A refused image uses up its number too.
    if (outcome->ok()) {
      (*outcome)->host_frame_number = s.frame_counter;
      (*outcome)->host_timestamp = host_time;
    }
    ++s.frame_counter;
  } else if (*status == GrabStatus::Failed) {
    Q2_ERROR(kTarget, "Failed grab: 0x{:X} {}", GrabResult_error_code(r), GrabResult_error_description(r));
    outcome.emplace(q2::Err(camera::CameraError(camera::CameraErrorKind::SingleFrameError{})));
    // A failed grab advances the counter like a grabbed one; an unmatched status leaves it
    // unchanged.
    ++s.frame_counter;
  } else {
    outcome.emplace(q2::Err(camera::CameraError("unmatched grab result " + std::string(debug_name(*status)))));
  }

  // Back to the device, so the stream never runs dry.
  auto requeued = IStreamGrabber_queue_buffer(*s.grabber, GrabResult_handle(std::move(r)));
  // A requeue failure replaces the outcome, so an already built frame is dropped.
  if (!requeued.ok()) return q2::Err(camera_error(requeued.error()));
  return std::move(*outcome);
}

}  // namespace camera_pylon::detail
