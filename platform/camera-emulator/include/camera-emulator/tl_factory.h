#pragma once
// The transport-layer factory: lists the emulated cameras and creates their
// devices. One instance per process; usable while a session is open.
#include <string>
#include <vector>

#include "camera-emulator/device_info.h"

namespace camemu {

class Device;

class TlFactory {
 public:
  static TlFactory& instance();

  // Lists the cameras CAMERA_EMULATOR_DEVICES describes (read anew on every
  // call), leaving out removed ones. Appends when add_to_list, else
  // replaces the list. Returns the number of entries.
  size_t enumerate_devices(DeviceInfoList& list, bool add_to_list = false);
  // The device of a listed camera. A camera's device is created once per
  // session; asking again returns the same device.
  Device* create_device(const DeviceInfo& info);

  // Test hooks: the devices created in this session.
  Device* device(const std::string& serial) const;
  std::vector<Device*> devices() const;

 private:
  TlFactory() = default;
};

}  // namespace camemu
