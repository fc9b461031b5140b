/*
 * Names the SDK's grab-status and node-interface enums for debug output, and converts the byte
 * values the shim hands back into those enums.
 */
#include "camera-pylon/sdk/enums.h"

namespace camera_pylon::sdk {

std::string_view debug_name(GrabStatus s) {
  switch (s) {
    case GrabStatus::UndefinedGrabStatus:
      return "_UndefinedGrabStatus";
    case GrabStatus::Idle:
      return "Idle";
    case GrabStatus::Queued:
      return "Queued";
    case GrabStatus::Grabbed:
      return "Grabbed";
    case GrabStatus::Canceled:
      return "Canceled";
    case GrabStatus::Failed:
      return "Failed";
  }
  return "?";
}

std::string_view debug_name(NodeInterfaceType t) {
  static constexpr std::string_view kNames[] = {"IValue",    "IBase",        "IInteger",   "IBoolean",
                                                "ICommand",  "IFloat",       "IString",    "IRegister",
                                                "ICategory", "IEnumeration", "IEnumEntry", "IPort"};
  const auto i = static_cast<size_t>(t);
  // The value indexes the name table directly; a value past its twelve names gives "?".
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::optional<GrabStatus> grab_status_from_byte(uint8_t b) {
  // 255 is the undefined status; byte 0 becomes enum value 1 and byte 4 becomes 5, and bytes 5 to
  // 254 give no status.
  if (b == 255) return GrabStatus::UndefinedGrabStatus;
  if (b <= 4) return static_cast<GrabStatus>(b + 1);
  return std::nullopt;
}

std::optional<NodeInterfaceType> node_interface_type_from_byte(uint8_t b) {
  // Bytes 0 to 11 match the twelve names in debug_name; anything higher gives no type.
  if (b <= 11) return static_cast<NodeInterfaceType>(b);
  return std::nullopt;
}

}  // namespace camera_pylon::sdk
