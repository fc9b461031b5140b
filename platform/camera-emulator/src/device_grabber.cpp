// Stream grabber, wait object and the buffer and result queues.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "camera-emulator/exception.h"
#include "device_core.h"

namespace camemu {

// Requires an open device opened with Stream access, and allows one open at a time. The removal
// check comes first, so a removed device reports removal rather than a state error.
void DeviceCore::grabber_open() {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!open_) throw AccessException(label() + ": stream grabber: the device is not open");
  if (!(access_ & access_bit(Stream)))
    throw AccessException(label() + ": stream grabber: the device was not opened with Stream access");
  if (grabber_open_) throw LogicalErrorException(label() + ": the stream grabber is open already");
  grabber_open_ = true;
  log_locked("grabber.open");
}

// Refused while a grab is prepared, so finish_grab must come first. There is no removal check, so
// a removed device's grabber can still be closed.
void DeviceCore::grabber_close() {
  std::lock_guard lk(mu_);
  if (!grabber_open_) throw LogicalErrorException(label() + ": the stream grabber is not open");
  if (prepared_) throw LogicalErrorException(label() + ": stream grabber: finish the grab before closing");
  grabber_open_ = false;
  log_locked("grabber.close");
}

bool DeviceCore::grabber_is_open() const {
  std::lock_guard lk(mu_);
  return grabber_open_;
}

void DeviceCore::prepare_grab() {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!grabber_open_) throw LogicalErrorException(label() + ": prepare_grab: the stream grabber is not open");
  if (prepared_) throw LogicalErrorException(label() + ": prepare_grab: the grab is prepared already");
  prepared_ = true;
  log_locked("grabber.prepare_grab");
}

// Every buffer must be deregistered first; with three still registered, the message reports 3
// buffers.
void DeviceCore::finish_grab() {
  std::lock_guard lk(mu_);
  if (!prepared_) throw LogicalErrorException(label() + ": finish_grab: no grab is prepared");
  if (!buffers_.empty())
    throw LogicalErrorException(label() + ": finish_grab: " + std::to_string(buffers_.size()) +
                                " buffers are still registered");
  prepared_ = false;
  log_locked("grabber.finish_grab");
}

// Without a prepared grab this only logs. Otherwise it waits until no buffer is in flight, then
// returns each queued buffer as Canceled.
void DeviceCore::cancel_grab() {
  std::unique_lock lk(mu_);
  log_locked("grabber.cancel_grab");
  if (!prepared_) return;
  // cv_.wait releases mu_ while waiting and rechecks in_flight_ on each notification.
  cv_.wait(lk, [&] { return !in_flight_; });
  return_queued_locked(GrabStatus::Canceled, 0, "");
}

// Drains input_ in queue order. Each result carries the buffer's data, handle and context, and
// push_result_locked marks the buffer Delivered.
void DeviceCore::return_queued_locked(GrabStatus status, uint32_t error_code, const char* description) {
  while (!input_.empty()) {
    const uintptr_t h = input_.front();
    input_.pop_front();
    // A queued handle is still registered, because deregister_buffer refuses Queued buffers.
    Buffer& b = buffers_.at(h);
    GrabResult r;
    r.status = status;
    r.error_code = error_code;
    r.error_description = description;
    r.buffer = b.data;
    r.handle = reinterpret_cast<BufferHandle>(h);
    r.context = b.context;
    push_result_locked(std::move(r));
  }
}

DeviceCore::Buffer& DeviceCore::buffer_locked(BufferHandle handle, const char* operation) {
  auto it = buffers_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == buffers_.end()) throw InvalidArgumentException(label() + ": " + operation + ": unknown buffer handle");
  return it->second;
}

BufferHandle DeviceCore::register_buffer(void* data, size_t size) {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!prepared_) throw LogicalErrorException(label() + ": register_buffer: prepare the grab first");
  if (!data || size == 0) throw InvalidArgumentException(label() + ": register_buffer: empty buffer");
  const int64_t max_num = f_.max_num_buffer->value_locked(), max_size = f_.max_buffer_size->value_locked();
  // The count check runs before the size check: with MaxNumBuffer 16 and 16 buffers registered, a
  // 17th is refused even if its size fits.
  if (int64_t(buffers_.size()) >= max_num)
    throw LogicalErrorException(label() + ": register_buffer: MaxNumBuffer (" + std::to_string(max_num) +
                                ") buffers are registered already");
  if (int64_t(size) > max_size)
    throw OutOfRangeException(label() + ": register_buffer: a buffer of " + std::to_string(size) +
                              " bytes is larger than MaxBufferSize (" + std::to_string(max_size) + ")");
  // A linear scan refuses the same memory a second time, whatever size is given with it.
  for (const auto& [h, b] : buffers_)
    if (b.data == data) throw LogicalErrorException(label() + ": register_buffer: the buffer is registered already");
  // Handles are a counter starting at 1 and are not reused, so a null handle is never handed out.
  const uintptr_t handle = next_handle_++;
  buffers_.emplace(handle, Buffer{data, size});
  ++stats_.registrations;
  stats_.buffers_registered_max = std::max(stats_.buffers_registered_max, buffers_.size());
  log_locked("grabber.register_buffer " + std::to_string(size));
  return reinterpret_cast<BufferHandle>(handle);
}

// Only an Idle buffer can be removed; a Delivered buffer must first have its result retrieved.
void* DeviceCore::deregister_buffer(BufferHandle handle) {
  std::lock_guard lk(mu_);
  Buffer& b = buffer_locked(handle, "deregister_buffer");
  switch (b.where) {
    case Where::Idle:
      break;
    case Where::Queued:
      throw LogicalErrorException(label() + ": deregister_buffer: the buffer is queued (cancel the grab first)");
    case Where::InFlight:
      throw LogicalErrorException(label() + ": deregister_buffer: the buffer is being filled");
    case Where::Delivered:
      throw LogicalErrorException(label() + ": deregister_buffer: the buffer's grab result was not retrieved");
  }
  void* data = b.data;
  buffers_.erase(reinterpret_cast<uintptr_t>(handle));
  ++stats_.deregistrations;
  log_locked("grabber.deregister_buffer");
  return data;
}

// Only Idle buffers can be queued, and a Delivered buffer becomes Idle again only through
// retrieve_result. The context is stored so that it returns with the result.
void DeviceCore::queue_buffer(BufferHandle handle, const void* context) {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!prepared_) throw LogicalErrorException(label() + ": queue_buffer: no grab is prepared");
  Buffer& b = buffer_locked(handle, "queue_buffer");
  if (b.where != Where::Idle) throw LogicalErrorException(label() + ": queue_buffer: the buffer is in use already");
  b.where = Where::Queued;
  b.context = context;
  // input_ holds only the handle; the buffer's state stays in buffers_.
  input_.push_back(reinterpret_cast<uintptr_t>(handle));
  ++stats_.queue_calls;
  cv_.notify_all();
}

// Marks the buffer Delivered, queues the result and adds one count to the descriptor, so each
// result waiting in output_ holds one count. A handle no longer in buffers_ still gets its result.
void DeviceCore::push_result_locked(GrabResult r) {
  auto it = buffers_.find(reinterpret_cast<uintptr_t>(r.handle));
  if (it != buffers_.end()) it->second.where = Where::Delivered;
  output_.push_back(std::move(r));
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(efd_, &one, sizeof one);
}

// Returns false without touching the descriptor when output_ is empty. Otherwise it takes the
// oldest result and one count, and sets the buffer Idle so it can be queued or deregistered again.
bool DeviceCore::retrieve_result(GrabResult& result) {
  std::lock_guard lk(mu_);
  if (output_.empty()) return false;
  result = std::move(output_.front());
  output_.pop_front();
  uint64_t one = 0;
  [[maybe_unused]] ssize_t n = ::read(efd_, &one, sizeof one);  // semaphore: takes one count
  auto it = buffers_.find(reinterpret_cast<uintptr_t>(result.handle));
  if (it != buffers_.end()) it->second.where = Where::Idle;
  ++stats_.results_retrieved;
  return true;
}

// Polls the descriptor until it is readable or the deadline passes. A poll interrupted by a signal
// retries with the time left; kInfinite polls with -1.
bool DeviceCore::wait(uint32_t timeout_ms) const {
  using clock = std::chrono::steady_clock;
  const bool forever = timeout_ms == WaitObject::kInfinite;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int ms = -1;
    if (!forever) {
      // Rounding up keeps a partial millisecond from becoming a zero timeout: 0.3 ms left gives 1.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
      ms = left < 0 ? 0 : int(std::min<int64_t>(left, INT32_MAX));
    }
    pollfd p{efd_, POLLIN, 0};
    int n = ::poll(&p, 1, ms);
    // poll consumes no count, so the result stays for retrieve_result.
    if (n > 0) return (p.revents & POLLIN) != 0;
    if (n == 0) return false;
    if (errno != EINTR) throw RuntimeException(label() + ": wait failed: " + std::to_string(errno));
  }
}

// The descriptor is handed out only for an open grabber on a device still present.
int DeviceCore::get_fd() const {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!grabber_open_) throw LogicalErrorException(label() + ": wait object: the stream grabber is not open");
  return efd_;
}

// ---- facades

void StreamGrabber::open() { d_.grabber_open(); }
// Each facade forwards to the core, which takes mu_ itself.
void StreamGrabber::close() { d_.grabber_close(); }
bool StreamGrabber::is_open() const { return d_.grabber_is_open(); }
void StreamGrabber::prepare_grab() { d_.prepare_grab(); }
void StreamGrabber::finish_grab() { d_.finish_grab(); }
void StreamGrabber::cancel_grab() { d_.cancel_grab(); }
BufferHandle StreamGrabber::register_buffer(void* data, size_t size) { return d_.register_buffer(data, size); }
void* StreamGrabber::deregister_buffer(BufferHandle handle) { return d_.deregister_buffer(handle); }
void StreamGrabber::queue_buffer(BufferHandle handle, const void* context) { d_.queue_buffer(handle, context); }
bool StreamGrabber::retrieve_result(GrabResult& result) { return d_.retrieve_result(result); }
WaitObject& StreamGrabber::get_wait_object() { return d_.wait_object(); }
NodeMap& StreamGrabber::node_map() { return d_.grabber_nodes; }

// WaitObject forwards to the same core, so waiting needs no lock: wait only polls the descriptor.
bool WaitObject::wait(uint32_t timeout_ms) const { return d_.wait(timeout_ms); }
int WaitObject::get_fd() const { return d_.get_fd(); }

}  // namespace camemu
