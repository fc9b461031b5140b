#pragma once
// Owned handles of SDK objects. None is shared between threads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera-pylon/sdk/error.h"

struct ShimTlFactory;
struct ShimDeviceInfo;
struct ShimDevice;
struct ShimNodeMap;
struct ShimNode;
struct ShimIntegerNode;
struct ShimBooleanNode;
struct ShimFloatNode;
struct ShimStringNode;
struct ShimEnumerationNode;
struct ShimCommandNode;
struct ShimStreamGrabber;
struct ShimWaitObject;
struct ShimGrabResult;

namespace camera_pylon::sdk {

// A plain pointer-sized value naming an SDK object that its owner keeps.
template <class Raw>
class Borrowed {
 public:
  explicit Borrowed(Raw* raw) : raw_(raw) {}
  Raw* raw() const { return raw_; }

 private:
  Raw* raw_;
};

namespace detail {
void release_device_info(ShimDeviceInfo* raw);
void release_grab_result(ShimGrabResult* raw);
}  // namespace detail

// A move-only handle that releases its SDK object when it goes.
template <class Raw, void (*Release)(Raw*)>
class Owned {
 public:
  explicit Owned(Raw* raw) : raw_(raw) {}
  Owned(Owned&& o) noexcept : raw_(std::exchange(o.raw_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      raw_ = std::exchange(o.raw_, nullptr);
    }
    return *this;
  }
  ~Owned() { reset(); }
  Raw* raw() const { return raw_; }

 private:
  void reset() {
    if (raw_) Release(std::exchange(raw_, nullptr));
  }
  Raw* raw_;
};

// The transport-layer factory (never released).
class TlFactory : public Borrowed<ShimTlFactory> {
  using Borrowed::Borrowed;
};

// One device information from an enumeration; released with the handle.
class DeviceInfo : public Owned<ShimDeviceInfo, &detail::release_device_info> {
  using Owned::Owned;
};

// An opened or openable device and its serial number (the SDK keeps the
// device).
class PylonDevice {
 public:
  PylonDevice(ShimDevice* raw, std::string serial) : raw_(raw), serial_(std::move(serial)) {}
  PylonDevice(PylonDevice&&) noexcept = default;
  PylonDevice& operator=(PylonDevice&&) noexcept = default;
  ShimDevice* raw() const { return raw_; }
  const std::string& serial() const { return serial_; }

 private:
  ShimDevice* raw_;
  std::string serial_;
};

// A node map of a device or a stream grabber (owned by it).
class NodeMap : public Borrowed<ShimNodeMap> {
  using Borrowed::Borrowed;
};

// A node as found in a node map; a typed cast consumes it.
class Node {
 public:
  explicit Node(ShimNode* raw) : raw_(raw) {}
  Node(Node&& o) noexcept : raw_(std::exchange(o.raw_, nullptr)) {}
  Node& operator=(Node&& o) noexcept {
    raw_ = std::exchange(o.raw_, nullptr);
    return *this;
  }
  ShimNode* raw() const { return raw_; }
  ShimNode** raw_address() { return &raw_; }

 private:
  ShimNode* raw_;
};

class IntegerNode : public Borrowed<ShimIntegerNode> {
  using Borrowed::Borrowed;
};
class BooleanNode : public Borrowed<ShimBooleanNode> {
  using Borrowed::Borrowed;
};
class FloatNode : public Borrowed<ShimFloatNode> {
  using Borrowed::Borrowed;
};
class StringNode : public Borrowed<ShimStringNode> {
  using Borrowed::Borrowed;
};
class EnumerationNode : public Borrowed<ShimEnumerationNode> {
  using Borrowed::Borrowed;
};
class CommandNode : public Borrowed<ShimCommandNode> {
  using Borrowed::Borrowed;
};

// The SDK's name for one registered buffer.
struct BufferHandle {
  void* raw = nullptr;
  bool operator==(const BufferHandle&) const = default;
};

// A stream grabber with the buffers registered through it. Buffers stay
// allocated while the SDK may write into them: pop_buffer() deregisters a
// buffer before handing it back, and a grabber released with buffers still
// registered deregisters them, or keeps them allocated when the SDK refuses
// (they are freed when the SDK has been shut down since).
class StreamGrabber {
 public:
  explicit StreamGrabber(ShimStreamGrabber* raw);
  StreamGrabber(StreamGrabber&&) noexcept;
  StreamGrabber& operator=(StreamGrabber&&) noexcept;
  ~StreamGrabber();
  ShimStreamGrabber* raw() const { return raw_; }

  // The most recently registered buffer, deregistered and taken out of the
  // list; none when the list is empty. A refused deregistration is returned
  // and leaves the buffer in the list.
  PylonResult<std::optional<std::vector<uint8_t>>> pop_buffer();
  size_t buffer_count() const { return buffers_.size(); }

 private:
  friend PylonResult<BufferHandle> IStreamGrabber_register_buffer(StreamGrabber&, std::vector<uint8_t>);
  struct Registered {
    std::vector<uint8_t> bytes;
    BufferHandle handle;
  };
  void release();

  ShimStreamGrabber* raw_;
  std::vector<Registered> buffers_;
  uint64_t session_epoch_;
};

// The wait object of a stream grabber (owned by the grabber).
class WaitObjectHandle : public Borrowed<ShimWaitObject> {
  using Borrowed::Borrowed;
};

// One grab result; released with the handle or when its buffer handle is
// taken.
class GrabResult : public Owned<ShimGrabResult, &detail::release_grab_result> {
  using Owned::Owned;
};

}  // namespace camera_pylon::sdk
