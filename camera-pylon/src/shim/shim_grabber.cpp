// Stream grabbers, grab results, wait objects and the string helpers.
#include <memory>
#include <string>

#include "camera-emulator/stream_grabber.h"
#include "guard.h"

using camemu::GrabResult;
using camemu::StreamGrabber;
using camera_pylon::shim::as;
using camera_pylon::shim::guarded;

namespace {

// The last result given back on this thread, kept for the next retrieval:
// frame after frame is grabbed into the same result, with no allocation.
thread_local std::unique_ptr<GrabResult> t_spare_result;

// Hands over this thread's spare result when there is one, and allocates a new result only when
// the slot is empty.
GrabResult* new_result() {
  if (t_spare_result) return t_spare_result.release();
  return new GrabResult();
}

// Keeps at most one spare per thread. If the slot is taken, the result is freed; otherwise it is
// reset to a default GrabResult, dropping the previous frame's fields, and stored. A result given
// back on a thread other than the one that retrieved it lands in that thread's slot.
void delete_result(GrabResult* r) {
  if (t_spare_result) {
    delete r;
    return;
  }
  *r = GrabResult();
  t_spare_result.reset(r);
}

// A plain field of the result: nothing the SDK could throw from.
template <class T>
ShimErrorCode read_field(ShimGrabResult* result, T* out, T GrabResult::*field) {
  // Only the result pointer is checked, and no exception guard is used, because copying a plain
  // member out cannot throw.
  SHIM_REQUIRE(result);
  *out = as<GrabResult>(result)->*field;
  return SHIM_NO_ERROR;
}

}  // namespace

extern "C" {

ShimErrorCode IStreamGrabber_open(ShimStreamGrabber* grabber) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->open(); });
}

ShimErrorCode IStreamGrabber_close(ShimStreamGrabber* grabber) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->close(); });
}

ShimErrorCode IStreamGrabber_prepare_grab(ShimStreamGrabber* grabber) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->prepare_grab(); });
}

ShimErrorCode IStreamGrabber_cancel_grab(ShimStreamGrabber* grabber) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->cancel_grab(); });
}

ShimErrorCode IStreamGrabber_finish_grab(ShimStreamGrabber* grabber) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->finish_grab(); });
}

ShimErrorCode IStreamGrabber_node_map(ShimStreamGrabber* grabber, ShimNodeMap** node_map) {
  SHIM_REQUIRE(grabber, node_map);
  camemu::NodeMap* m = nullptr;
  // The out-pointer is written only on success, so a failed call leaves the caller's value
  // untouched.
  ShimErrorCode c = guarded([&] { m = &as<StreamGrabber>(grabber)->node_map(); });
  if (c == SHIM_NO_ERROR) *node_map = as<ShimNodeMap>(m);
  return c;
}

ShimErrorCode IStreamGrabber_register_buffer(ShimStreamGrabber* grabber, void* buffer, size_t buffer_len,
                                             ShimBufferHandle* handle) {
  SHIM_REQUIRE(grabber);
  camemu::BufferHandle h = nullptr;
  // The buffer is passed to the SDK as given, and the handle is written only when registration
  // succeeded.
  ShimErrorCode c = guarded([&] { h = as<StreamGrabber>(grabber)->register_buffer(buffer, buffer_len); });
  if (c == SHIM_NO_ERROR) *handle = h;
  return c;
}

ShimErrorCode IStreamGrabber_deregister_buffer(ShimStreamGrabber* grabber, ShimBufferHandle handle) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->deregister_buffer(handle); });
}

ShimErrorCode IStreamGrabber_queue_buffer(ShimStreamGrabber* grabber, ShimBufferHandle handle) {
  SHIM_REQUIRE(grabber);
  return guarded([&] { as<StreamGrabber>(grabber)->queue_buffer(handle, nullptr); });
}

ShimErrorCode IStreamGrabber_get_wait_object(ShimStreamGrabber* grabber, ShimWaitObject** wait_object) {
  SHIM_REQUIRE(grabber, wait_object);
  camemu::WaitObject* w = nullptr;
  ShimErrorCode c = guarded([&] { w = &as<StreamGrabber>(grabber)->get_wait_object(); });
  if (c == SHIM_NO_ERROR) *wait_object = as<ShimWaitObject>(w);
  return c;
}

// The result object is taken before retrieval so the SDK fills it in place. If the call throws, or
// no result is ready, the object goes back to the cache. On failure neither ready nor result is
// written; when no result is ready, ready becomes 0 and result is left as it was.
ShimErrorCode IStreamGrabber_retrieve_result(ShimStreamGrabber* grabber, ShimGrabResult** result, uint8_t* ready) {
  SHIM_REQUIRE(result, grabber);
  GrabResult* r = new_result();
  bool got = false;
  ShimErrorCode c = guarded([&] { got = as<StreamGrabber>(grabber)->retrieve_result(*r); });
  if (c != SHIM_NO_ERROR || !got) delete_result(r);
  if (c != SHIM_NO_ERROR) return c;
  *ready = got ? 1 : 0;
  if (got) *result = as<ShimGrabResult>(r);
  return SHIM_NO_ERROR;
}

ShimErrorCode GrabResult_get_buffer(ShimGrabResult* result, void** buffer, size_t* payload_size) {
  SHIM_REQUIRE(result, buffer);
  *buffer = as<GrabResult>(result)->buffer;
  *payload_size = as<GrabResult>(result)->payload_size;
  return SHIM_NO_ERROR;
}

// Turns the SDK status into the byte the binding expects. -1 becomes 255, and 0 to 4 pass through,
// so a status of 2 stays 2. Any other value returns SHIM_ERROR_ENUM_NOT_MATCHED and leaves status
// unwritten.
ShimErrorCode GrabResult_status(ShimGrabResult* result, uint8_t* status) {
  SHIM_REQUIRE(result);
  const int s = int(as<GrabResult>(result)->status);
  if (s == -1) {
    *status = 255;
    return SHIM_NO_ERROR;
  }
  if (s < 0 || s > 4) return SHIM_ERROR_ENUM_NOT_MATCHED;
  *status = uint8_t(s);
  return SHIM_NO_ERROR;
}

ShimErrorCode GrabResult_error_code(ShimGrabResult* result, uint32_t* code) {
  return read_field(result, code, &GrabResult::error_code);
}
ShimErrorCode GrabResult_size_x(ShimGrabResult* result, int32_t* size_x) {
  return read_field(result, size_x, &GrabResult::size_x);
}
ShimErrorCode GrabResult_size_y(ShimGrabResult* result, int32_t* size_y) {
  return read_field(result, size_y, &GrabResult::size_y);
}
ShimErrorCode GrabResult_time_stamp(ShimGrabResult* result, uint64_t* time_stamp) {
  return read_field(result, time_stamp, &GrabResult::time_stamp);
}
ShimErrorCode GrabResult_block_id(ShimGrabResult* result, uint64_t* block_id) {
  return read_field(result, block_id, &GrabResult::block_id);
}
ShimErrorCode GrabResult_handle(ShimGrabResult* result, ShimBufferHandle* handle) {
  return read_field(result, handle, &GrabResult::handle);
}

ShimErrorCode GrabResult_error_description(ShimGrabResult* result, ShimStdString* description) {
  SHIM_REQUIRE(result);
  // Assigns the description into the std::string behind the caller's opaque handle, the kind that
  // std_string_new makes.
  return guarded([&] { *as<std::string>(description) = as<GrabResult>(result)->error_description; });
}

ShimErrorCode GrabResult_delete(ShimGrabResult* result) {
  SHIM_REQUIRE(result);
  // Deleting goes through delete_result, so the object may be kept as this thread's spare instead
  // of being freed.
  return guarded([&] { delete_result(as<GrabResult>(result)); });
}

ShimErrorCode WaitObject_wait(ShimWaitObject* wait_object, uint32_t timeout_ms, uint8_t* signalled) {
  SHIM_REQUIRE(wait_object, signalled);
  bool s = false;
  ShimErrorCode c = guarded([&] { s = as<camemu::WaitObject>(wait_object)->wait(timeout_ms); });
  // signalled is written only when the wait did not throw; 1 means the wait object was signalled
  // within timeout_ms.
  if (c == SHIM_NO_ERROR) *signalled = s ? 1 : 0;
  return c;
}

int32_t WaitObject_get_fd(ShimWaitObject* wait_object) {
  int fd = -1;
  // An SDK exception yields -1, the value shim.h documents for no descriptor, so the caller sees a
  // single failure value.
  if (guarded([&] { fd = as<camemu::WaitObject>(wait_object)->get_fd(); }) != SHIM_NO_ERROR) return -1;
  return fd;
}

// The helpers expose a heap std::string as an opaque handle. The pointer from std_string_c_str
// stays valid only until that string is changed or deleted.
ShimStdString* std_string_new(void) { return as<ShimStdString>(new std::string()); }

void std_string_delete(ShimStdString* s) { delete as<std::string>(s); }

const char* std_string_c_str(ShimStdString* s) { return as<std::string>(s)->c_str(); }

}  // extern "C"
