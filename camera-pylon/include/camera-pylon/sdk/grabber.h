#pragma once
// Stream grabbers, their wait objects and grab results.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera-pylon/sdk/enums.h"
#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/handles.h"

namespace camera_pylon::sdk {

PylonStatus IStreamGrabber_open(StreamGrabber& grabber);
PylonStatus IStreamGrabber_close(StreamGrabber& grabber);
PylonStatus IStreamGrabber_prepare_grab(StreamGrabber& grabber);
PylonStatus IStreamGrabber_cancel_grab(StreamGrabber& grabber);
// Needs every buffer deregistered (pop them all first).
PylonStatus IStreamGrabber_finish_grab(StreamGrabber& grabber);
// On success the grabber keeps the buffer (the SDK writes into it) until
// pop_buffer(); on failure the buffer is freed.
PylonResult<BufferHandle> IStreamGrabber_register_buffer(StreamGrabber& grabber, std::vector<uint8_t> buffer);
// Gives one registered buffer back to the program's side; fails while the
// buffer is queued or its result has not been retrieved.
PylonStatus IStreamGrabber_deregister_buffer(StreamGrabber& grabber, BufferHandle handle);
PylonStatus IStreamGrabber_queue_buffer(StreamGrabber& grabber, BufferHandle handle);
PylonResult<WaitObjectHandle> IStreamGrabber_get_wait_object(StreamGrabber& grabber);
// None when no result is pending.
PylonResult<std::optional<GrabResult>> IStreamGrabber_retrieve_result(StreamGrabber& grabber);
PylonResult<NodeMap> IStreamGrabber_node_map(StreamGrabber& grabber);

// True when a result is pending within the time (4294967295: no limit).
PylonResult<bool> WaitObject_wait(const WaitObjectHandle& wait_object, uint32_t timeout_ms);
// The descriptor that is readable while a result is pending (not traced).
// An SDK that cannot give one is reported as PylonException.
PylonResult<int32_t> WaitObject_get_fd(const WaitObjectHandle& wait_object);

// Grab-result readers; a failure stops the program.
GrabStatus GrabResult_status(const GrabResult& result);
// The same read for callers that must go on after a status byte the
// binding does not know: EnumNotMatched instead of stopping the program.
PylonResult<GrabStatus> GrabResult_checked_status(const GrabResult& result);
// The image bytes (payload size), valid while the result lives.
std::span<const uint8_t> GrabResult_get_buffer(const GrabResult& result);
uint32_t GrabResult_error_code(const GrabResult& result);
// Bytes that are not UTF-8 are replaced by U+FFFD.
std::string GrabResult_error_description(const GrabResult& result);
int32_t GrabResult_size_x(const GrabResult& result);
int32_t GrabResult_size_y(const GrabResult& result);
uint64_t GrabResult_time_stamp(const GrabResult& result);
uint64_t GrabResult_block_id(const GrabResult& result);
// The buffer's handle; the result is released first.
BufferHandle GrabResult_handle(GrabResult result);

}  // namespace camera_pylon::sdk
