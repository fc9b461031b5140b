#pragma once
// The stream grabber of a device: registered buffers are queued, filled by
// the device in queue order and handed back as grab results; a wait object
// signals pending results through a file descriptor.
#include <cstddef>
#include <cstdint>
#include <string>

namespace camemu {

class DeviceCore;
class NodeMap;

// The grabber's name for one registered buffer.
using BufferHandle = void*;

enum class GrabStatus : int {
  Undefined = -1,
  Idle = 0,
  Queued = 1,
  Grabbed = 2,
  Canceled = 3,
  Failed = 4,
};

// Error codes of failed grabs.
inline constexpr uint32_t kErrorInjectedFailure = 0xE2000001;
inline constexpr uint32_t kErrorBufferTooSmall = 0xE2000002;
inline constexpr uint32_t kErrorDeviceRemoved = 0xE2000003;

// One grab result; a default-made result is in the initial state
// (status Undefined, empty description).
struct GrabResult {
  GrabStatus status = GrabStatus::Undefined;
  uint32_t error_code = 0;
  std::string error_description;
  void* buffer = nullptr;  // the registered buffer that holds the image
  size_t payload_size = 0;
  int32_t size_x = 0;
  int32_t size_y = 0;
  uint64_t time_stamp = 0;  // nanoseconds since 1970 (0: none)
  uint64_t block_id = 0;
  BufferHandle handle = nullptr;
  const void* context = nullptr;
};

// Readable exactly while the grabber holds a result that has not been
// retrieved.
class WaitObject {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;
  // True when a result is pending within the time (kInfinite: no limit).
  bool wait(uint32_t timeout_ms) const;
  // The descriptor; throws when the grabber is not open or the device is gone.
  int get_fd() const;

 private:
  friend class DeviceCore;
  explicit WaitObject(DeviceCore& d) : d_(d) {}
  DeviceCore& d_;
};

class StreamGrabber {
 public:
  // Needs the device opened with Stream access.
  void open();
  // Needs the grab finished.
  void close();
  bool is_open() const;
  // Fixes MaxNumBuffer and MaxBufferSize until finish_grab().
  void prepare_grab();
  // Needs every buffer deregistered.
  void finish_grab();
  // Every queued buffer comes back as a Canceled result.
  void cancel_grab();
  // Needs a prepared grab; at most MaxNumBuffer buffers of at most
  // MaxBufferSize bytes each.
  BufferHandle register_buffer(void* data, size_t size);
  // Needs the buffer neither queued nor waiting in a result; returns it.
  void* deregister_buffer(BufferHandle handle);
  void queue_buffer(BufferHandle handle, const void* context = nullptr);
  // Takes the oldest pending result; false when there is none.
  bool retrieve_result(GrabResult& result);
  WaitObject& get_wait_object();
  NodeMap& node_map();

 private:
  friend class DeviceCore;
  explicit StreamGrabber(DeviceCore& d) : d_(d) {}
  DeviceCore& d_;
};

}  // namespace camemu
