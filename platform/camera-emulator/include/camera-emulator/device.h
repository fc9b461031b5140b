#pragma once
// One emulated camera: its feature nodes, its stream grabbers and, for
// tests, its statistics, call log and scene.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera-emulator/config.h"
#include "camera-emulator/scene.h"

namespace camemu {

class DeviceCore;
class NodeMap;
class StreamGrabber;

// Access modes are bit positions in an AccessModeSet.
enum AccessMode : unsigned { Monitor = 0, Control = 1, Stream = 3, Event = 4, Exclusive = 5 };
using AccessModeSet = uint64_t;
constexpr AccessModeSet access_bit(AccessMode m) { return AccessModeSet{1} << m; }

struct DeviceStats {
  bool open = false;
  AccessModeSet access = 0;
  bool removed = false;
  bool grabber_open = false;
  bool grab_prepared = false;
  bool acquiring = false;
  size_t buffers_registered = 0;      // now
  size_t buffers_registered_max = 0;  // most at one time
  size_t buffers_queued = 0;          // now, waiting for the device
  size_t results_pending = 0;         // now, waiting for retrieval
  uint64_t registrations = 0;
  uint64_t deregistrations = 0;
  uint64_t queue_calls = 0;
  uint64_t results_retrieved = 0;
  uint64_t frames_grabbed = 0;
  uint64_t frames_failed = 0;
  uint64_t frames_canceled = 0;
  uint64_t underruns = 0;  // times a frame was due and no buffer was queued
  uint64_t acquisition_starts = 0;
  uint64_t acquisition_stops = 0;
  uint64_t values_set = 0;
  uint64_t last_block_id = 0;
};

class Device {
 public:
  explicit Device(DeviceConfig config);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceConfig& config() const;

  // Throws when the device is open already or removed.
  void open(AccessModeSet modes);
  // Stops acquisition and releases the grabber's buffers.
  void close();
  bool is_open() const;
  NodeMap& node_map();
  size_t num_stream_grabber_channels() const;
  StreamGrabber* stream_grabber(size_t index);

  // ---- test hooks
  DeviceStats stats() const;
  // Operations in call order: "open 0xa", "set Width 320",
  // "execute AcquisitionStart", "grabber.open", "grabber.prepare_grab",
  // "grabber.register_buffer 307200", "grabber.cancel_grab",
  // "grabber.deregister_buffer", "grabber.finish_grab", "grabber.close",
  // "close". Per-frame calls (queue, retrieve, wait) are only counted.
  std::vector<std::string> call_log() const;
  void clear_call_log();
  // The values written, in order, as "<Node> <value>".
  std::vector<std::string> values_set() const;
  // Pulls the plug now: queued buffers come back as failed results and
  // every later device operation throws.
  void unplug();
  // The spots of a frame in the current image's coordinates.
  std::vector<Spot> spots_in_image(uint64_t block_id) const;
  SceneParams scene_params() const;

 private:
  std::unique_ptr<DeviceCore> core_;
};

}  // namespace camemu
