#pragma once
// SDK session, version, device list and devices. Each wrapper traces its
// shim call at trace level under the log target "pylon".
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "camera-pylon/sdk/enums.h"
#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/handles.h"

namespace camera_pylon::sdk {

PylonStatus Pylon_initialize();
PylonResult<TlFactory> CPylon_new_tl_factory();
// Shuts the SDK down; a failure stops the program.
void pylon_terminate();
// The SDK's version text, valid for the whole run; callable before
// Pylon_initialize. Never fails (a failure stops the program). The bytes
// are the SDK's: the caller checks that they are UTF-8.
const char* pylon_version_string();

// A property of a device information ("SerialNumber", "ModelName",
// "VendorName", ...): NameNotFound when absent, Utf8Error when not UTF-8,
// Msg when 300 bytes or longer.
PylonResult<std::string> IProperties_get_property_value(const DeviceInfo& info, std::string_view name);
// The listed devices in the SDK's order (empty when there is none).
PylonResult<std::vector<DeviceInfo>> CTlFactory_enumerate_devices(const TlFactory& factory);
// Creates the device and reads its "SerialNumber".
PylonResult<PylonDevice> CTlFactory_create_device(const TlFactory& factory, const DeviceInfo& info);

// Opens with the listed modes (each the bit of its SDK value).
PylonStatus IPylonDevice_open(PylonDevice& device, std::initializer_list<DeviceAccessMode> modes);
// Closes the device so that it can be opened again; the SDK keeps it.
PylonStatus IPylonDevice_close(PylonDevice& device);
PylonResult<size_t> IPylonDevice_num_stream_grabber_channels(PylonDevice& device);
PylonResult<StreamGrabber> IPylonDevice_stream_grabber(PylonDevice& device, size_t index);
PylonResult<NodeMap> IPylonDevice_node_map(PylonDevice& device);

// The access-mode bits the SDK is given for a list of modes.
uint64_t access_mode_bits(std::initializer_list<DeviceAccessMode> modes);

}  // namespace camera_pylon::sdk
