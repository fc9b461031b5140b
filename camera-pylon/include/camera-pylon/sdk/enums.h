#pragma once
// Values the SDK reports or takes, converted from the shim's bytes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace camera_pylon::sdk {

// Access modes for opening a device, with the SDK's value of each (a bit
// position in the SDK's access-mode set).
enum class DeviceAccessMode : uint8_t { Control = 1, Stream = 3, Event = 4, Exclusive = 5 };

// Status of a grab result. UndefinedGrabStatus prints as
// "_UndefinedGrabStatus" (the SDK's name, byte 255).
enum class GrabStatus : uint8_t { UndefinedGrabStatus, Idle, Queued, Grabbed, Canceled, Failed };

// A node's principal interface type (shim bytes 0 to 11 in this order).
enum class NodeInterfaceType : uint8_t {
  IValue,
  IBase,
  IInteger,
  IBoolean,
  ICommand,
  IFloat,
  IString,
  IRegister,
  ICategory,
  IEnumeration,
  IEnumEntry,
  IPort,
};

std::string_view debug_name(GrabStatus s);
std::string_view debug_name(NodeInterfaceType t);

// From the shim's status byte (255, 0 to 4) and type byte (0 to 11).
std::optional<GrabStatus> grab_status_from_byte(uint8_t b);
std::optional<NodeInterfaceType> node_interface_type_from_byte(uint8_t b);

}  // namespace camera_pylon::sdk
