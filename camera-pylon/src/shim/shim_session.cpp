// Session, factory, enumeration, device creation and device information.
#include <cstdio>
#include <cstring>
#include <string>

#include "camera-emulator/device_info.h"
#include "camera-emulator/session.h"
#include "camera-emulator/tl_factory.h"
#include "guard.h"

using camemu::DeviceInfo;
using camemu::TlFactory;
using camera_pylon::shim::as;
using camera_pylon::shim::guarded;

namespace camera_pylon::shim {

// Builds the whole line first and writes it with a single fwrite, then flushes, so the message is
// out before the caller goes on.
void report_exception(const camemu::GenericException& e) {
  std::string line = "GenericException during call to Pylon: ";
  line += e.description();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace camera_pylon::shim

extern "C" {

ShimErrorCode Pylon_initialize(void) {
  return guarded([] { camemu::initialize(); });
}

ShimErrorCode Pylon_getVersionString(const char** version) {
  const char* text = nullptr;
  // Only the pointer is copied out; the text itself stays wherever version_string keeps it.
  ShimErrorCode c = guarded([&] { text = camemu::version_string(); });
  if (c == SHIM_NO_ERROR) *version = text;
  return c;
}

ShimErrorCode Pylon_terminate(void) {
  return guarded([] { camemu::terminate(); });
}

ShimErrorCode CPylon_new_tl_factory(ShimTlFactory** factory) {
  TlFactory* f = nullptr;
  // The handle is the address that TlFactory::instance() returns, so nothing is allocated here and
  // there is nothing to delete.
  ShimErrorCode c = guarded([&] { f = &TlFactory::instance(); });
  if (c == SHIM_NO_ERROR) *factory = as<ShimTlFactory>(f);
  return c;
}

ShimErrorCode CTlFactory_enumerate_devices(ShimTlFactory* factory, ShimDeviceCallback callback, void* user_data) {
  camemu::DeviceInfoList list;
  ShimErrorCode c = guarded([&] { as<TlFactory>(factory)->enumerate_devices(list, false); });
  if (c != SHIM_NO_ERROR) return c;
  // Entries reach the callback in list order. A nonzero return from the callback stops the walk
  // with SHIM_ERROR_CALLBACK_FAIL, and later entries are never copied.
  for (const DeviceInfo& entry : list) {
    DeviceInfo* copy = nullptr;
    // Each entry is copied onto the heap inside guarded, so an allocation failure becomes an error
    // code. Copies already passed on stay with the callback's owner, and CDeviceInfo_delete frees
    // them.
    c = guarded([&] { copy = new DeviceInfo(entry); });
    if (c != SHIM_NO_ERROR) return c;
    // The copy belongs to the callback's owner from here on.
    if (callback(user_data, as<ShimDeviceInfo>(copy))) return SHIM_ERROR_CALLBACK_FAIL;
  }
  return SHIM_NO_ERROR;
}

ShimErrorCode CTlFactory_create_device(ShimTlFactory* factory, ShimDeviceInfo* info, ShimDevice** device) {
  SHIM_REQUIRE(factory, device);
  camemu::Device* d = nullptr;
  ShimErrorCode c = guarded([&] { d = as<TlFactory>(factory)->create_device(*as<DeviceInfo>(info)); });
  if (c == SHIM_NO_ERROR) *device = as<ShimDevice>(d);
  return c;
}

ShimErrorCode CDeviceInfo_delete(ShimDeviceInfo* info) {
  SHIM_REQUIRE(info);
  return guarded([&] { delete as<DeviceInfo>(info); });
}

ShimErrorCode IProperties_get_property_value(ShimDeviceInfo* info, const char* name, char* buffer, size_t buffer_len) {
  SHIM_REQUIRE(buffer, info);
  std::string value;
  bool found = false;
  ShimErrorCode c = guarded([&] { found = as<DeviceInfo>(info)->get_property_value(name, value); });
  if (c != SHIM_NO_ERROR) return c;
  // An unknown property leaves the buffer untouched. A found one is copied with strncpy, as node
  // strings are: zero padding, and no terminator when the buffer is full.
  if (!found) return SHIM_ERROR_NAME_NOT_FOUND;
  std::strncpy(buffer, value.c_str(), buffer_len);
  return SHIM_NO_ERROR;
}

}  // extern "C"
