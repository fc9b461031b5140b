/*
 * Keeps the process-wide session, a counter plus the map of created devices guarded by one mutex.
 * It also implements the device-info property list and the factory that lists and creates emulated
 * cameras. Each factory call locks the session mutex, and listing or creating needs a count above
 * zero. The session map owns the devices and hands them out as raw pointers, which stay valid
 * until the last terminate.
 */
#include "camera-emulator/session.h"

#include "camera-emulator/device.h"
#include "camera-emulator/device_info.h"
#include "camera-emulator/exception.h"
#include "camera-emulator/tl_factory.h"
#include "session_state.h"

namespace camemu {

SessionState& session_state() {
  static SessionState s;
  return s;
}

const char* version_string() { return "5.0.9-emulated"; }

void initialize() {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  // Calls nest: devices are released only when every initialize has a matching terminate.
  ++s.count;
}

void terminate() {
  SessionState& s = session_state();
  // Devices are moved out under the lock and destroyed after it is released, so their destructors
  // run without the session mutex held.
  std::vector<std::unique_ptr<Device>> doomed;
  {
    std::lock_guard lk(s.mu);
    // Extra terminate calls are ignored rather than making the count negative.
    if (s.count == 0) return;
    if (--s.count > 0) return;
    for (auto& [name, device] : s.devices) doomed.push_back(std::move(device));
    s.devices.clear();
  }
  doomed.clear();  // stops the frame threads
}

bool is_initialized() {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  return s.count > 0;
}

// ---- DeviceInfo

bool DeviceInfo::get_property_value(const std::string& name, std::string& value) const {
  // Searches in insertion order; value is left untouched when the name is absent.
  for (const auto& [key, v] : properties_)
    if (key == name) {
      value = v;
      return true;
    }
  return false;
}

// Replaces an existing entry in place, otherwise appends, so names stay unique and keep their
// first-set order.
void DeviceInfo::set_property_value(const std::string& name, std::string value) {
  for (auto& [key, v] : properties_)
    if (key == name) {
      v = std::move(value);
      return;
    }
  properties_.emplace_back(name, std::move(value));
}

// ---- TlFactory

namespace {

std::string full_name(size_t index, const DeviceConfig& c) {
  // Index 0 with serial 10000001 gives CameraEmulator#0#10000001. The index keeps two entries with
  // the same serial apart, so a name depends on the camera's position in the list.
  return "CameraEmulator#" + std::to_string(index) + "#" + c.serial;
}

void require_session(const SessionState& s, const char* operation) {
  if (s.count == 0) throw LogicalErrorException(std::string(operation) + ": the camera emulator is not initialized");
}

}  // namespace

TlFactory& TlFactory::instance() {
  static TlFactory f;
  return f;
}

size_t TlFactory::enumerate_devices(DeviceInfoList& list, bool add_to_list) {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  require_session(s, "enumerate_devices");
  // The configuration list is fetched afresh on each call.
  std::vector<DeviceConfig> configs = devices_from_environment();
  if (!add_to_list) list.clear();
  size_t added = 0;
  for (size_t i = 0; i < configs.size(); ++i) {
    const DeviceConfig& c = configs[i];
    const std::string name = full_name(i, c);
    auto it = s.devices.find(name);
    // A created device that reports removal is left out of the listing.
    if (it != s.devices.end() && it->second->stats().removed) continue;
    DeviceInfo info;
    info.set_property_value("SerialNumber", c.serial);
    info.set_property_value("ModelName", c.model);
    info.set_property_value("VendorName", c.vendor);
    info.set_property_value("FriendlyName", c.vendor + " " + c.model + " (" + c.serial + ")");
    info.set_property_value("FullName", name);
    info.set_property_value("DeviceClass", "CameraEmulator");
    info.set_property_value("UserDefinedName", "");
    info.set_property_value("DeviceVersion", "camera-emulator");
    list.push_back(std::move(info));
    ++added;
  }
  // Returns the number appended, not the list size.
  return added;
}

Device* TlFactory::create_device(const DeviceInfo& info) {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  require_session(s, "create_device");
  std::string name;
  if (!info.get_property_value("FullName", name))
    throw InvalidArgumentException("create_device: the device information names no device");
  auto it = s.devices.find(name);
  // Repeated calls for one name return the same device.
  if (it != s.devices.end()) {
    if (it->second->stats().removed) throw RuntimeException("create_device: " + name + " has been removed");
    return it->second.get();
  }
  std::vector<DeviceConfig> configs = devices_from_environment();
  for (size_t i = 0; i < configs.size(); ++i)
    if (full_name(i, configs[i]) == name) {
      auto device = std::make_unique<Device>(configs[i]);
      Device* raw = device.get();
      s.devices.emplace(name, std::move(device));
      return raw;
    }
  throw RuntimeException("create_device: no camera " + name + " is attached");
}

// Returns the first match in full-name order, or nullptr. Unlike listing, this does not require an
// initialized session.
Device* TlFactory::device(const std::string& serial) const {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  for (const auto& [name, d] : s.devices)
    if (d->config().serial == serial) return d.get();
  return nullptr;
}

std::vector<Device*> TlFactory::devices() const {
  SessionState& s = session_state();
  std::lock_guard lk(s.mu);
  std::vector<Device*> out;
  for (const auto& [name, d] : s.devices) out.push_back(d.get());
  return out;
}

}  // namespace camemu
