#pragma once
// The state of one emulated camera behind Device, StreamGrabber and
// WaitObject. One mutex guards everything, including the feature nodes; the
// frame thread renders outside it into a buffer it has taken off the queue.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "camera-emulator/config.h"
#include "camera-emulator/device.h"
#include "camera-emulator/nodes.h"
#include "camera-emulator/scene.h"
#include "camera-emulator/stream_grabber.h"
#include "common/kept_ring.h"

namespace camemu {

class DeviceCore final : public NodeHost {
 public:
  explicit DeviceCore(DeviceConfig config);
  ~DeviceCore() override;

  // NodeHost (lock held)
  std::mutex& node_mutex() override { return mu_; }
  void check_read(const Node& node) override;
  void check_write(const Node& node) override;
  void node_written(const Node& node, const std::string& value_text) override;
  void command_executed(const Node& node) override;

  // Device
  void open(AccessModeSet modes);
  void close();
  bool is_open() const;
  size_t channels() const;
  StreamGrabber* grabber(size_t index);

  // StreamGrabber
  void grabber_open();
  void grabber_close();
  bool grabber_is_open() const;
  void prepare_grab();
  void finish_grab();
  void cancel_grab();
  BufferHandle register_buffer(void* data, size_t size);
  void* deregister_buffer(BufferHandle handle);
  void queue_buffer(BufferHandle handle, const void* context);
  bool retrieve_result(GrabResult& result);
  WaitObject& wait_object() { return wait_; }

  // WaitObject
  bool wait(uint32_t timeout_ms) const;
  int get_fd() const;

  // Test hooks
  DeviceStats stats() const;
  std::vector<std::string> call_log() const;
  void clear_call_log();
  std::vector<std::string> values_set() const;
  void unplug();
  std::vector<Spot> spots_in_image(uint64_t block_id) const;
  SceneParams scene_params() const;

  const DeviceConfig cfg;
  NodeMap nodes;
  NodeMap grabber_nodes;

 private:
  enum class Where { Idle, Queued, InFlight, Delivered };
  struct Buffer {
    void* data;
    size_t size;
    Where where = Where::Idle;
    const void* context = nullptr;
  };
  // Nodes the device itself reads.
  struct Features {
    IntegerNode *width, *height, *offset_x, *offset_y, *bin_h, *bin_v, *frame_count;
    IntegerNode *max_num_buffer, *max_buffer_size, *gain_raw = nullptr;
    EnumerationNode *pixel_format, *exposure_auto, *gain_auto, *acquisition_mode;
    EnumerationNode *trigger_selector, *trigger_mode, *trigger_source;
    FloatNode *exposure, *gain = nullptr, *frame_rate;
    BooleanNode* frame_rate_enable;
  };

  void build_device_features();
  void build_grabber_features();
  void log_locked(std::string entry);
  std::string label() const;
  void throw_if_removed() const;
  Buffer& buffer_locked(BufferHandle handle, const char* operation);

  // Results and the descriptor move together, under the lock.
  void push_result_locked(GrabResult r);
  // Every queued buffer comes back as a result of this status.
  void return_queued_locked(GrabStatus status, uint32_t error_code, const char* description);
  void remove_locked();

  // Acquisition (frame thread in device_acquisition.cpp).
  void start_acquisition_locked();
  void stop_acquisition_locked();
  void frame_loop();
  double frame_rate_locked() const;
  FrameGeometry geometry_locked() const;
  double brightness_locked() const;
  bool trigger_blocks_locked(bool* needs_software_trigger) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Features f_{};
  StreamGrabber grabber_;
  WaitObject wait_;
  int efd_ = -1;

  bool open_ = false;
  AccessModeSet access_ = 0;
  bool removed_ = false;
  bool grabber_open_ = false;
  bool prepared_ = false;
  std::map<uintptr_t, Buffer> buffers_;
  uintptr_t next_handle_ = 1;
  // Kept storage: queueing a buffer and delivering its result allocate nothing.
  q2::KeptRing<uintptr_t> input_;
  q2::KeptRing<GrabResult> output_;

  bool acquiring_ = false;
  bool stalled_ = false;
  bool shutdown_ = false;
  bool in_flight_ = false;
  uint64_t frames_this_start_ = 0;
  uint64_t triggers_ = 0;
  uint64_t block_counter_ = 0;
  uint64_t delivered_ = 0;
  std::thread frame_thread_;
  std::unique_ptr<SceneRenderer> renderer_;  // frame thread only

  DeviceStats stats_;
  std::vector<std::string> log_;
  std::vector<std::string> values_;
};

}  // namespace camemu
