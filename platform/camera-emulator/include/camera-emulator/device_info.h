#pragma once
// What the transport-layer factory lists of a camera: named text properties
// ("SerialNumber", "ModelName", "VendorName", "FriendlyName", "FullName",
// "DeviceClass", "UserDefinedName", "DeviceVersion").
#include <string>
#include <utility>
#include <vector>

namespace camemu {

class DeviceInfo {
 public:
  DeviceInfo() = default;
  DeviceInfo(const DeviceInfo&) = default;
  DeviceInfo& operator=(const DeviceInfo&) = default;
  virtual ~DeviceInfo() = default;

  // False when the device information has no property of that name.
  bool get_property_value(const std::string& name, std::string& value) const;
  void set_property_value(const std::string& name, std::string value);

 private:
  std::vector<std::pair<std::string, std::string>> properties_;
};

using DeviceInfoList = std::vector<DeviceInfo>;

}  // namespace camemu
