// Session, version, device list and devices.
#include "pylon/session.h"

#include "call.h"
#include "session_epoch.h"

namespace pylon {
namespace {

// Collects each device information the shim hands out. Nothing may cross
// back into the shim: a failure to keep one asks the shim to stop.
extern "C" bool collect_device(void* user_data, ShimDeviceInfo* info) noexcept {
  // The info is wrapped before anything can throw, so its destructor deletes the shim object even
  // when push_back fails.
  DeviceInfo handle(info);  // owns the object whatever happens next
  try {
    static_cast<std::vector<DeviceInfo>*>(user_data)->push_back(std::move(handle));
    // False asks the shim to continue enumerating; true, returned on any exception, asks it to
    // stop, and no exception crosses the C boundary.
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace

// The session epoch is marked started only after the shim's initialization succeeded.
PylonStatus Pylon_initialize() {
  Q2_TRY_VOID(PYLON_TRY_CHAIN(Pylon_initialize));
  detail::session_started();
  return {};
}

PylonResult<TlFactory> CPylon_new_tl_factory() {
  ShimTlFactory* factory = nullptr;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(CPylon_new_tl_factory, &factory));
  return TlFactory(factory);
}

void pylon_terminate() {
  PYLON_TRY_PANIC(Pylon_terminate);
  // The session is marked ended after the shim's terminate call returns.
  detail::session_ended();
}

const char* pylon_version_string() {
  const char* version = nullptr;
  PYLON_TRY_PANIC(Pylon_getVersionString, &version);
  return version;
}

PylonResult<std::string> IProperties_get_property_value(const DeviceInfo& info, std::string_view name) {
  const std::string c = detail::c_name(name);
  return PYLON_READ_TEXT(IProperties_get_property_value, info.raw(), c.c_str());
}

DeviceInfo& DeviceInfo::operator=(DeviceInfo&& o) noexcept {
  if (this != &o) {
    // Moving the old handle into a temporary lets that temporary's destructor delete it; the
    // self-assignment check keeps an object from deleting its own handle.
    DeviceInfo old(raw_);  // releases the previous object
    raw_ = std::exchange(o.raw_, nullptr);
  }
  return *this;
}

DeviceInfo::~DeviceInfo() {
  // A moved-from info holds null and deletes nothing.
  if (raw_) PYLON_TRY_PANIC(CDeviceInfo_delete, raw_);
}

PylonResult<std::vector<DeviceInfo>> CTlFactory_enumerate_devices(const TlFactory& factory) {
  std::vector<DeviceInfo> list;
  // The vector is passed as the callback's user_data, and collect_device appends each info the
  // shim reports to it.
  Q2_TRY_VOID(PYLON_TRY_CHAIN(CTlFactory_enumerate_devices, factory.raw(), &collect_device, &list));
  return list;
}

PylonResult<PylonDevice> CTlFactory_create_device(const TlFactory& factory, const DeviceInfo& info) {
  ShimDevice* device = nullptr;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(CTlFactory_create_device, factory.raw(), info.raw(), &device));
  // The device is created first, then the info's SerialNumber property is read and stored with the
  // device.
  Q2_TRY(std::string serial, IProperties_get_property_value(info, "SerialNumber"));
  return PylonDevice(device, std::move(serial));
}

uint64_t access_mode_bits(std::initializer_list<DeviceAccessMode> modes) {
  uint64_t bits = 0;
  // Each mode sets the bit at its enumerator's value: a mode of value 2 sets bit 2 (4). Duplicates
  // change nothing, and an empty list gives 0.
  for (DeviceAccessMode m : modes) bits |= uint64_t{1} << static_cast<unsigned>(m);
  return bits;
}

PylonStatus IPylonDevice_open(PylonDevice& device, std::initializer_list<DeviceAccessMode> modes) {
  // The shim passes only the low six bits of this mask to the device.
  return PYLON_TRY_CHAIN(IPylonDevice_open, device.raw(), access_mode_bits(modes));
}

PylonStatus IPylonDevice_close(PylonDevice& device) { return PYLON_TRY_CHAIN(IPylonDevice_close, device.raw()); }

PylonResult<size_t> IPylonDevice_num_stream_grabber_channels(PylonDevice& device) {
  size_t count = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IPylonDevice_num_stream_grabber_channels, device.raw(), &count));
  return count;
}

PylonResult<StreamGrabber> IPylonDevice_stream_grabber(PylonDevice& device, size_t index) {
  ShimStreamGrabber* grabber = nullptr;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IPylonDevice_stream_grabber, device.raw(), index, &grabber));
  return StreamGrabber(grabber);
}

PylonResult<NodeMap> IPylonDevice_node_map(PylonDevice& device) {
  ShimNodeMap* map = nullptr;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IPylonDevice_node_map, device.raw(), &map));
  return NodeMap(map);
}

}  // namespace pylon
