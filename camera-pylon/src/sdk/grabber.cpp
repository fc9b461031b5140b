// Stream grabbers, wait objects and grab results.
#include "camera-pylon/sdk/grabber.h"

#include "call.h"
#include "common/utf8_lossy.h"
#include "session_epoch.h"

namespace camera_pylon::sdk {
namespace {

// One field of a grab result through the panic pattern.
template <class T>
T read_result(const GrabResult& r, ::ShimErrorCode (*read)(ShimGrabResult*, T*), const char* name) {
  T v{};
  // try_panic turns a shim failure into a panic rather than an error value, which is why the field
  // getters below return plain values. The shim function's name goes into that report together
  // with this file and line.
  detail::try_panic(name, __FILE__, __LINE__, [&] { return read(r.raw(), &v); });
  return v;
}
// Stringizes the shim function's name, so each getter reports which field read failed without
// repeating the name by hand.
#define PYLON_READ_RESULT(fn, r) read_result(r, &::fn, #fn)

}  // namespace

PylonStatus IStreamGrabber_open(StreamGrabber& g) { return PYLON_TRY_CHAIN(IStreamGrabber_open, g.raw()); }
PylonStatus IStreamGrabber_close(StreamGrabber& g) { return PYLON_TRY_CHAIN(IStreamGrabber_close, g.raw()); }
PylonStatus IStreamGrabber_prepare_grab(StreamGrabber& g) {
  return PYLON_TRY_CHAIN(IStreamGrabber_prepare_grab, g.raw());
}
PylonStatus IStreamGrabber_cancel_grab(StreamGrabber& g) {
  return PYLON_TRY_CHAIN(IStreamGrabber_cancel_grab, g.raw());
}
PylonStatus IStreamGrabber_finish_grab(StreamGrabber& g) {
  return PYLON_TRY_CHAIN(IStreamGrabber_finish_grab, g.raw());
}

// The buffer is taken by value and kept in the grabber's list, so the grabber owns that memory for
// as long as the SDK may write into it. The push happens only after registration succeeded, so a
// failed registration leaves the list unchanged and the vector is freed on return. The handle
// returned is the one stored, needed later to queue or deregister the buffer.
PylonResult<BufferHandle> IStreamGrabber_register_buffer(StreamGrabber& g, std::vector<uint8_t> buffer) {
  Q2_TRY(ShimBufferHandle handle,
         PYLON_TRY_OUT(ShimBufferHandle, IStreamGrabber_register_buffer, g.raw(), buffer.data(), buffer.size()));
  // Moving the vector keeps its storage where the SDK now writes.
  g.buffers_.push_back(StreamGrabber::Registered{std::move(buffer), BufferHandle{handle}});
  return BufferHandle{handle};
}

PylonStatus IStreamGrabber_deregister_buffer(StreamGrabber& g, BufferHandle handle) {
  return PYLON_TRY_CHAIN(IStreamGrabber_deregister_buffer, g.raw(), handle.raw);
}

PylonStatus IStreamGrabber_queue_buffer(StreamGrabber& g, BufferHandle handle) {
  return PYLON_TRY_CHAIN(IStreamGrabber_queue_buffer, g.raw(), handle.raw);
}

PylonResult<WaitObjectHandle> IStreamGrabber_get_wait_object(StreamGrabber& g) {
  Q2_TRY(ShimWaitObject * w, PYLON_TRY_OUT(ShimWaitObject*, IStreamGrabber_get_wait_object, g.raw()));
  return WaitObjectHandle(w);
}

// A result that is not yet ready is an empty optional, not an error; only a shim failure is an
// error. When a result is ready, the GrabResult wrapper takes over the raw result the shim hands
// out.
PylonResult<std::optional<GrabResult>> IStreamGrabber_retrieve_result(StreamGrabber& g) {
  ShimGrabResult* r = nullptr;
  uint8_t ready = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IStreamGrabber_retrieve_result, g.raw(), &r, &ready));
  if (!ready) return std::optional<GrabResult>();
  return std::optional<GrabResult>(GrabResult(r));
}

PylonResult<NodeMap> IStreamGrabber_node_map(StreamGrabber& g) {
  Q2_TRY(ShimNodeMap * map, PYLON_TRY_OUT(ShimNodeMap*, IStreamGrabber_node_map, g.raw()));
  return NodeMap(map);
}

PylonResult<bool> WaitObject_wait(const WaitObjectHandle& w, uint32_t timeout_ms) {
  Q2_TRY(uint8_t signalled, PYLON_TRY_OUT(uint8_t, WaitObject_wait, w.raw(), timeout_ms));
  return signalled != 0;
}

// A negative descriptor is how the shim says it has none, and it is reported here as a
// PylonException error rather than passed on as a number.
PylonResult<int32_t> WaitObject_get_fd(const WaitObjectHandle& w) {
  const int32_t fd = ::WaitObject_get_fd(w.raw());
  if (fd < 0) return q2::Err(PylonError(PylonErrorKind::PylonException{}));
  return fd;
}

// Panics on a shim failure and stops through detail::fatal on a byte that names no status.
// GrabResult_checked_status below returns both cases as errors instead.
GrabStatus GrabResult_status(const GrabResult& r) {
  uint8_t byte = 0;
  PYLON_TRY_PANIC(GrabResult_status, r.raw(), &byte);
  auto s = grab_status_from_byte(byte);
  if (!s) detail::fatal("got error " + debug_name(ShimErrorCode::ERROR_ENUM_NOT_MATCHED));
  return *s;
}

PylonResult<GrabStatus> GrabResult_checked_status(const GrabResult& r) {
  uint8_t byte = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(GrabResult_status, r.raw(), &byte));
  auto s = grab_status_from_byte(byte);
  if (!s) return q2::Err(PylonError(PylonErrorKind::EnumNotMatched{}));
  return *s;
}

// The span copies nothing: it views the memory whose address the shim reports for this result.
std::span<const uint8_t> GrabResult_get_buffer(const GrabResult& r) {
  void* data = nullptr;
  size_t size = 0;
  PYLON_TRY_PANIC(GrabResult_get_buffer, r.raw(), &data, &size);
  return {static_cast<const uint8_t*>(data), size};
}

uint32_t GrabResult_error_code(const GrabResult& r) { return PYLON_READ_RESULT(GrabResult_error_code, r); }

// The shim fills a std::string it allocated, and the local Free struct deletes it on every return
// path and during unwinding. The text is copied out through a lossy UTF-8 conversion first, so
// invalid bytes cannot fail the call.
std::string GrabResult_error_description(const GrabResult& r) {
  ShimStdString* s = std_string_new();
  struct Free {
    ShimStdString* s;
    ~Free() { std_string_delete(s); }
  } free_it{s};
  PYLON_TRY_PANIC(GrabResult_error_description, r.raw(), s);
  return q2::utf8_lossy(std_string_c_str(s));
}

int32_t GrabResult_size_x(const GrabResult& r) { return PYLON_READ_RESULT(GrabResult_size_x, r); }
int32_t GrabResult_size_y(const GrabResult& r) { return PYLON_READ_RESULT(GrabResult_size_y, r); }
uint64_t GrabResult_time_stamp(const GrabResult& r) { return PYLON_READ_RESULT(GrabResult_time_stamp, r); }
uint64_t GrabResult_block_id(const GrabResult& r) { return PYLON_READ_RESULT(GrabResult_block_id, r); }

// Takes the result by value and ends its life inside the inner block after reading the handle. The
// caller gets the buffer handle back, for example to queue the buffer again, and has no result
// left to use.
BufferHandle GrabResult_handle(GrabResult r) {
  const ShimBufferHandle h = PYLON_READ_RESULT(GrabResult_handle, r);
  { GrabResult released(std::move(r)); }
  return BufferHandle{h};
}

// ---- handles

void detail::release_grab_result(ShimGrabResult* raw) { PYLON_TRY_PANIC(GrabResult_delete, raw); }

// Records the session epoch at creation, so release can later tell whether the SDK session this
// grabber came from has ended.
StreamGrabber::StreamGrabber(ShimStreamGrabber* raw) : raw_(raw), session_epoch_(detail::session_epoch()) {}

// The moved-from grabber's list is cleared, so its own release finds nothing and cannot deregister
// buffers it no longer owns.
StreamGrabber::StreamGrabber(StreamGrabber&& o) noexcept
    : raw_(o.raw_), buffers_(std::move(o.buffers_)), session_epoch_(o.session_epoch_) {
  o.buffers_.clear();
}

// Skips self-assignment, and releases this grabber's own buffers before taking over the other's.
StreamGrabber& StreamGrabber::operator=(StreamGrabber&& o) noexcept {
  if (this != &o) {
    release();
    raw_ = o.raw_;
    buffers_ = std::move(o.buffers_);
    o.buffers_.clear();
    session_epoch_ = o.session_epoch_;
  }
  return *this;
}

StreamGrabber::~StreamGrabber() { release(); }

// Deregisters the most recently registered buffer and hands its bytes back; with no buffers left
// it returns an empty optional. If deregistering fails, the buffer stays in the list and the error
// is returned, so memory still registered with the SDK is not freed here.
PylonResult<std::optional<std::vector<uint8_t>>> StreamGrabber::pop_buffer() {
  if (buffers_.empty()) return std::optional<std::vector<uint8_t>>();
  Q2_TRY_VOID(IStreamGrabber_deregister_buffer(*this, buffers_.back().handle));
  std::vector<uint8_t> bytes = std::move(buffers_.back().bytes);
  buffers_.pop_back();
  return std::optional<std::vector<uint8_t>>(std::move(bytes));
}

// With no buffers there is nothing to do, which is also where moved-from grabbers end up.
void StreamGrabber::release() {
  if (buffers_.empty()) return;
  // The SDK session this grabber belongs to has ended: nothing writes here.
  if (!detail::session_running() || detail::session_epoch() != session_epoch_) {
    buffers_.clear();
    return;
  }
  // Stops at the first failed deregistration. pop_buffer leaves the failed buffer last in the
  // list, so looping on would retry it forever.
  while (!buffers_.empty()) {
    if (!pop_buffer().ok()) break;
  }
  if (buffers_.empty()) return;
  Q2_ERROR(detail::kTarget, "stream grabber released with {} buffers the SDK still holds; keeping them allocated",
           buffers_.size());
  // Buffers the SDK may still write into are moved into heap vectors that are never freed, so
  // their storage stays valid. Clearing the list afterwards destroys only emptied vectors.
  for (Registered& b : buffers_) new std::vector<uint8_t>(std::move(b.bytes));  // deliberately kept
  buffers_.clear();
}

}  // namespace camera_pylon::sdk
