/*
 * Implements a device's state under its mutex mu_: open and close, the access checks its nodes ask
 * for, the call log, unplugging, and the Device wrapper that forwards each public call to its
 * DeviceCore. check_read, check_write, node_written and command_executed take no lock of their
 * own; nodes call them while holding the owner's lock. The eventfd made in the constructor backs
 * the wait object. close drains the eventfd, and the destructor writes to it once before closing
 * it.
 */
#include "camera-emulator/device.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "camera-emulator/exception.h"
#include "device_core.h"
#include "fmt/format.h"

namespace camemu {
namespace {
constexpr size_t kLogLimit = 100000;
}

// grabber_ and wait_ receive *this while the core is still being built; their constructors only
// store the reference.
DeviceCore::DeviceCore(DeviceConfig config) : cfg(std::move(config)), grabber_(*this), wait_(*this) {
  // In semaphore mode each read takes one count. EFD_NONBLOCK makes a read of an empty counter
  // fail instead of blocking, which is what ends the drain loop in close().
  efd_ = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
  if (efd_ < 0) throw RuntimeException(label() + ": cannot create the wait object: " + std::strerror(errno));
  try {
    build_device_features();
    build_grabber_features();
    // Looks in the device map first, then in the grabber map. The returned map tells the missing
    // loop where to hide the name; an unknown name throws.
    auto find = [&](const std::string& name, const char* what) -> std::pair<NodeMap*, Node*> {
      if (Node* n = nodes.get_node(name)) return {&nodes, n};
      if (Node* n = grabber_nodes.get_node(name)) return {&grabber_nodes, n};
      throw InvalidArgumentException("CAMERA_EMULATOR_DEVICES: camera " + label() + ": no feature named '" + name +
                                     "' to " + what);
    };
    // refuse runs before missing because hidden nodes can no longer be found. A name in both lists
    // is therefore marked and then hidden, instead of failing.
    for (const auto& name : cfg.refuse) find(name, "refuse").second->refuse_writes = true;
    for (const auto& name : cfg.missing) find(name, "leave out").first->hide(name);
  } catch (...) {
    ::close(efd_);
    throw;
  }
}

DeviceCore::~DeviceCore() {
  {
    std::lock_guard lk(mu_);
    // Clearing acquiring_ and setting shutdown_ under the lock, then notifying, lets frame_loop
    // leave its loop so the join can return.
    shutdown_ = true;
    acquiring_ = false;
  }
  cv_.notify_all();
  if (frame_thread_.joinable()) frame_thread_.join();
  // Wake anyone still waiting on the descriptor before it goes away.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(efd_, &one, sizeof one);
  ::close(efd_);
}

std::string DeviceCore::label() const { return cfg.vendor + "-" + cfg.serial; }

void DeviceCore::throw_if_removed() const {
  if (removed_) throw RuntimeException(label() + ": the device has been removed");
}

void DeviceCore::log_locked(std::string entry) {
  // The log keeps at most kLogLimit entries; later ones are dropped without error.
  if (log_.size() < kLogLimit) log_.push_back(std::move(entry));
}

void DeviceCore::check_read(const Node& node) {
  throw_if_removed();
  if (!open_) throw AccessException(node.name() + ": the device is not open");
}

void DeviceCore::check_write(const Node& node) {
  check_read(node);
  const NodeRules& r = node.rules();
  // Grabber nodes need the Stream bit and all other nodes need the Control bit of the mode set
  // given to open().
  if (r.grabber_node ? !(access_ & access_bit(Stream)) : !(access_ & access_bit(Control)))
    throw AccessException(node.name() + ": node is not writable: the device was not opened with " +
                          (r.grabber_node ? "Stream" : "Control") + " access");
  if (r.locked_while_acquiring && acquiring_)
    throw AccessException(node.name() + ": node is not writable while acquisition runs");
  if (r.locked_while_prepared && prepared_)
    throw AccessException(node.name() + ": node is not writable while the grab is prepared");
}

void DeviceCore::node_written(const Node& node, const std::string& value_text) {
  log_locked("set " + node.name() + " " + value_text);
  // values_ has its own cap of kLogLimit entries, separate from log_.
  if (values_.size() < kLogLimit) values_.push_back(node.name() + " " + value_text);
  ++stats_.values_set;
  cv_.notify_all();  // frame rate, trigger and acquisition settings steer the frame thread
}

void DeviceCore::command_executed(const Node& node) {
  log_locked("execute " + node.name());
  cv_.notify_all();
}

void DeviceCore::open(AccessModeSet modes) {
  std::lock_guard lk(mu_);
  throw_if_removed();
  // Opening twice throws, while closing a closed device returns without effect (see close).
  if (open_) throw LogicalErrorException(label() + ": the device is open already");
  open_ = true;
  access_ = modes;
  log_locked(fmt::format("open {:#x}", modes));
}

void DeviceCore::close() {
  std::unique_lock lk(mu_);
  if (!open_) return;
  acquiring_ = false;
  // Clearing acquiring_ first stops the frame thread from taking another buffer. The wait lets it
  // finish writing into the buffer it already holds, because after close the caller may free that
  // memory.
  cv_.wait(lk, [&] { return !in_flight_; });
  // Closing forgets the registrations: the device no longer touches the buffers.
  input_.clear();
  output_.clear();
  buffers_.clear();
  uint64_t count = 0;
  // Reads until the nonblocking eventfd is empty, so a reopened grabber's wait object is not left
  // readable by results that were just discarded.
  while (::read(efd_, &count, sizeof count) > 0) {
  }
  prepared_ = grabber_open_ = open_ = false;
  access_ = 0;
  log_locked("close");
  cv_.notify_all();
}

bool DeviceCore::is_open() const {
  std::lock_guard lk(mu_);
  return open_;
}

size_t DeviceCore::channels() const {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!open_) throw AccessException(label() + ": the device is not open");
  return cfg.streams;
}

StreamGrabber* DeviceCore::grabber(size_t index) {
  std::lock_guard lk(mu_);
  throw_if_removed();
  if (!open_) throw AccessException(label() + ": the device is not open");
  // With streams=0 every index throws. The only valid index, 0, returns the single grabber_.
  if (index >= cfg.streams)
    throw OutOfRangeException(label() + ": no stream grabber channel " + std::to_string(index) + " (the device has " +
                              std::to_string(cfg.streams) + ")");
  return &grabber_;
}

DeviceStats DeviceCore::stats() const {
  std::lock_guard lk(mu_);
  DeviceStats s = stats_;
  s.open = open_;
  s.access = access_;
  s.removed = removed_;
  s.grabber_open = grabber_open_;
  s.grab_prepared = prepared_;
  s.acquiring = acquiring_;
  s.buffers_registered = buffers_.size();
  s.buffers_queued = input_.size();
  s.results_pending = output_.size();
  s.last_block_id = block_counter_;
  return s;
}

std::vector<std::string> DeviceCore::call_log() const {
  std::lock_guard lk(mu_);
  return log_;
}

void DeviceCore::clear_call_log() {
  std::lock_guard lk(mu_);
  log_.clear();
  values_.clear();
}

std::vector<std::string> DeviceCore::values_set() const {
  std::lock_guard lk(mu_);
  return values_;
}

void DeviceCore::unplug() {
  std::lock_guard lk(mu_);
  remove_locked();
}

void DeviceCore::remove_locked() {
  // A second removal does nothing. The first returns every queued buffer as a Failed result with
  // kErrorDeviceRemoved.
  if (removed_) return;
  removed_ = true;
  acquiring_ = false;
  log_locked("unplugged");
  return_queued_locked(GrabStatus::Failed, kErrorDeviceRemoved, "the device has been removed");
  cv_.notify_all();
}

SceneParams DeviceCore::scene_params() const {
  return SceneParams{cfg.width, cfg.height, cfg.seed, cfg.spots, cfg.noise};
}

std::vector<Spot> DeviceCore::spots_in_image(uint64_t block_id) const {
  FrameGeometry g;
  {
    std::lock_guard lk(mu_);
    // Only the geometry needs the lock. spots_at depends on the scene parameters and the block id
    // alone.
    g = geometry_locked();
  }
  std::vector<Spot> spots = spots_at(scene_params(), block_id);
  for (Spot& s : spots) {
    // Maps sensor to image coordinates. Sensor x = 100 with bin_h = 2 and offset_x = 10 gives 100
    // / 2 - 10 = 40. sigma is scaled by the horizontal factor only.
    s.x = s.x / g.bin_h - g.offset_x;
    s.y = s.y / g.bin_v - g.offset_y;
    s.sigma /= g.bin_h;
  }
  return spots;
}

// ---- Device

Device::Device(DeviceConfig config) : core_(std::make_unique<DeviceCore>(std::move(config))) {}
Device::~Device() = default;
const DeviceConfig& Device::config() const { return core_->cfg; }
void Device::open(AccessModeSet modes) { core_->open(modes); }
void Device::close() { core_->close(); }
bool Device::is_open() const { return core_->is_open(); }
NodeMap& Device::node_map() { return core_->nodes; }
size_t Device::num_stream_grabber_channels() const { return core_->channels(); }
StreamGrabber* Device::stream_grabber(size_t index) { return core_->grabber(index); }
DeviceStats Device::stats() const { return core_->stats(); }
std::vector<std::string> Device::call_log() const { return core_->call_log(); }
void Device::clear_call_log() { core_->clear_call_log(); }
std::vector<std::string> Device::values_set() const { return core_->values_set(); }
void Device::unplug() { core_->unplug(); }
std::vector<Spot> Device::spots_in_image(uint64_t block_id) const { return core_->spots_in_image(block_id); }
SceneParams Device::scene_params() const { return core_->scene_params(); }

}  // namespace camemu
