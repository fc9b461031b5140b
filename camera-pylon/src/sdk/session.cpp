// Session, version, device list and devices.
#include "camera-pylon/sdk/session.h"

#include "call.h"
#include "session_epoch.h"

namespace camera_pylon::sdk {
namespace {

// Collects each device information the shim hands out. Nothing may cross
// back into the shim: a failure to keep one asks the shim to stop.
extern "C" bool collect_device(void* user_data, ShimDeviceInfo* info) noexcept {
  // Wrapping first means DeviceInfo frees the info even if storing it fails, since the shim hands
  // over ownership with each call.
  DeviceInfo handle(info);  // owns the object whatever happens next
  try {
    // Returning false asks the shim to continue. An exception from push_back, such as a failed
    // allocation, is caught so it never unwinds into C code, and returning true then stops the
    // enumeration.
    static_cast<std::vector<DeviceInfo>*>(user_data)->push_back(std::move(handle));
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace

PylonStatus Pylon_initialize() {
  // The session counts as started only after the SDK initialized successfully, so a failed
  // initialization does not change what grabbers see when they check the session.
  Q2_TRY_VOID(PYLON_TRY_CHAIN(Pylon_initialize));
  detail::session_started();
  return {};
}

PylonResult<TlFactory> CPylon_new_tl_factory() {
  Q2_TRY(ShimTlFactory * factory, PYLON_TRY_OUT(ShimTlFactory*, CPylon_new_tl_factory));
  return TlFactory(factory);
}

void pylon_terminate() {
  // Ending the session after termination advances the epoch when this was the last open session,
  // which tells older grabbers their buffers are no longer written.
  PYLON_TRY_PANIC(Pylon_terminate);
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

void detail::release_device_info(ShimDeviceInfo* raw) { PYLON_TRY_PANIC(CDeviceInfo_delete, raw); }

PylonResult<std::vector<DeviceInfo>> CTlFactory_enumerate_devices(const TlFactory& factory) {
  std::vector<DeviceInfo> list;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(CTlFactory_enumerate_devices, factory.raw(), &collect_device, &list));
  return list;
}

PylonResult<PylonDevice> CTlFactory_create_device(const TlFactory& factory, const DeviceInfo& info) {
  Q2_TRY(ShimDevice * device, PYLON_TRY_OUT(ShimDevice*, CTlFactory_create_device, factory.raw(), info.raw()));
  // The serial number is read from the device information after the device is created and stored
  // with it. If the serial number cannot be read, the whole call fails.
  Q2_TRY(std::string serial, IProperties_get_property_value(info, "SerialNumber"));
  return PylonDevice(device, std::move(serial));
}

// Sets bit n for each mode whose value is n, so modes valued 0 and 2 give 0b101, which is 5.
// Repeating a mode changes nothing, and the shim reads only the low six bits.
uint64_t access_mode_bits(std::initializer_list<DeviceAccessMode> modes) {
  uint64_t bits = 0;
  for (DeviceAccessMode m : modes) bits |= uint64_t{1} << static_cast<unsigned>(m);
  return bits;
}

PylonStatus IPylonDevice_open(PylonDevice& device, std::initializer_list<DeviceAccessMode> modes) {
  return PYLON_TRY_CHAIN(IPylonDevice_open, device.raw(), access_mode_bits(modes));
}

PylonStatus IPylonDevice_close(PylonDevice& device) { return PYLON_TRY_CHAIN(IPylonDevice_close, device.raw()); }

PylonResult<size_t> IPylonDevice_num_stream_grabber_channels(PylonDevice& device) {
  return PYLON_TRY_OUT(size_t, IPylonDevice_num_stream_grabber_channels, device.raw());
}

PylonResult<StreamGrabber> IPylonDevice_stream_grabber(PylonDevice& device, size_t index) {
  Q2_TRY(ShimStreamGrabber * grabber,
         PYLON_TRY_OUT(ShimStreamGrabber*, IPylonDevice_stream_grabber, device.raw(), index));
  return StreamGrabber(grabber);
}

PylonResult<NodeMap> IPylonDevice_node_map(PylonDevice& device) {
  Q2_TRY(ShimNodeMap * map, PYLON_TRY_OUT(ShimNodeMap*, IPylonDevice_node_map, device.raw()));
  return NodeMap(map);
}

}  // namespace camera_pylon::sdk
