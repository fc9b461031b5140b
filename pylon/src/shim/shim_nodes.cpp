// Devices, node maps and typed nodes.
#include <cstring>
#include <string>

#include "camera-emulator/device.h"
#include "camera-emulator/nodes.h"
#include "guard.h"

using camemu::Device;
using pylon_shim::as;
using pylon_shim::guarded;

namespace {

// Takes over the node handle: a dynamic_cast to the emulator class gives null when the node is of
// another class, and *node is cleared in either case, so the caller's untyped handle is empty
// afterwards.
template <class Typed, class Out>
ShimErrorCode cast_node(ShimNode** node, Out** typed) {
  // The conditional reads *node only when node itself is non-null, and both must be non-null.
  SHIM_REQUIRE(node, node ? *node : nullptr);
  *typed = as<Out>(dynamic_cast<Typed*>(as<camemu::Node>(*node)));
  *node = nullptr;
  return SHIM_NO_ERROR;
}

}  // namespace

extern "C" {

ShimErrorCode IPylonDevice_open(ShimDevice* device, uint64_t access_bits) {
  SHIM_REQUIRE(device);
  // Bits above the low six (0x3f) are dropped before the device sees the mask.
  return guarded([&] { as<Device>(device)->open(access_bits & 0x3f); });
}

ShimErrorCode IPylonDevice_close(ShimDevice* device) {
  SHIM_REQUIRE(device);
  return guarded([&] { as<Device>(device)->close(); });
}

ShimErrorCode IPylonDevice_num_stream_grabber_channels(ShimDevice* device, size_t* count) {
  SHIM_REQUIRE(device);
  uint32_t n = 0;
  // The count is written to the caller only when the guarded call succeeded.
  ShimErrorCode c = guarded([&] { n = uint32_t(as<Device>(device)->num_stream_grabber_channels()); });
  if (c == SHIM_NO_ERROR) *count = n;
  return c;
}

ShimErrorCode IPylonDevice_stream_grabber(ShimDevice* device, size_t index, ShimStreamGrabber** grabber) {
  SHIM_REQUIRE(device);
  camemu::StreamGrabber* g = nullptr;
  ShimErrorCode c = guarded([&] { g = as<Device>(device)->stream_grabber(index); });
  if (c == SHIM_NO_ERROR) *grabber = as<ShimStreamGrabber>(g);
  return c;
}

ShimErrorCode IPylonDevice_node_map(ShimDevice* device, ShimNodeMap** node_map) {
  SHIM_REQUIRE(device, node_map);
  camemu::NodeMap* m = nullptr;
  // The device returns its node map by reference, and that address is handed out, so the map stays
  // owned by the device.
  ShimErrorCode c = guarded([&] { m = &as<Device>(device)->node_map(); });
  if (c == SHIM_NO_ERROR) *node_map = as<ShimNodeMap>(m);
  return c;
}

ShimErrorCode INodeMap_node(ShimNodeMap* node_map, const char* name, ShimNode** node) {
  SHIM_REQUIRE(node_map, node);
  camemu::Node* n = nullptr;
  // A null from get_node means no node has that name; *node is still written (as null) before
  // NAME_NOT_FOUND is returned.
  ShimErrorCode c = guarded([&] { n = as<camemu::NodeMap>(node_map)->get_node(name); });
  if (c != SHIM_NO_ERROR) return c;
  *node = as<ShimNode>(n);
  return n ? SHIM_NO_ERROR : SHIM_ERROR_NAME_NOT_FOUND;
}

ShimErrorCode INode_principal_interface_type(ShimNode* node, uint8_t* type) {
  SHIM_REQUIRE(node);
  int t = 0;
  ShimErrorCode c = guarded([&] { t = int(as<camemu::Node>(node)->principal_interface_type()); });
  if (c != SHIM_NO_ERROR) return c;
  // Only 0 to 11 are passed on; any other value returns ENUM_NOT_MATCHED and leaves *type
  // untouched.
  if (t < 0 || t > 11) return SHIM_ERROR_ENUM_NOT_MATCHED;
  *type = uint8_t(t);
  return SHIM_NO_ERROR;
}

ShimErrorCode INode_to_integer_node(ShimNode** node, ShimIntegerNode** typed) {
  return cast_node<camemu::IntegerNode>(node, typed);
}
ShimErrorCode INode_to_boolean_node(ShimNode** node, ShimBooleanNode** typed) {
  return cast_node<camemu::BooleanNode>(node, typed);
}
ShimErrorCode INode_to_float_node(ShimNode** node, ShimFloatNode** typed) {
  return cast_node<camemu::FloatNode>(node, typed);
}
ShimErrorCode INode_to_string_node(ShimNode** node, ShimStringNode** typed) {
  return cast_node<camemu::StringNode>(node, typed);
}
ShimErrorCode INode_to_enumeration_node(ShimNode** node, ShimEnumerationNode** typed) {
  return cast_node<camemu::EnumerationNode>(node, typed);
}
ShimErrorCode INode_to_command_node(ShimNode** node, ShimCommandNode** typed) {
  return cast_node<camemu::CommandNode>(node, typed);
}

ShimErrorCode IInteger_get_value(ShimIntegerNode* node, int64_t* value) {
  SHIM_REQUIRE(node);
  int64_t v = 0;
  // The caller's value is written only when the guarded read succeeded.
  ShimErrorCode c = guarded([&] { v = as<camemu::IntegerNode>(node)->get_value(false, false); });
  if (c == SHIM_NO_ERROR) *value = v;
  return c;
}

ShimErrorCode IInteger_get_range(ShimIntegerNode* node, int64_t* min, int64_t* max) {
  SHIM_REQUIRE(node);
  int64_t lo = 0, hi = 0;
  // Minimum and maximum are read in two guarded calls, and neither output is written unless both
  // succeed.
  ShimErrorCode c = guarded([&] { lo = as<camemu::IntegerNode>(node)->get_min(); });
  if (c != SHIM_NO_ERROR) return c;
  c = guarded([&] { hi = as<camemu::IntegerNode>(node)->get_max(); });
  if (c != SHIM_NO_ERROR) return c;
  *min = lo;
  *max = hi;
  return SHIM_NO_ERROR;
}

ShimErrorCode IInteger_set_value(ShimIntegerNode* node, int64_t value) {
  SHIM_REQUIRE(node);
  return guarded([&] { as<camemu::IntegerNode>(node)->set_value(value, true); });
}

ShimErrorCode IBoolean_get_value(ShimBooleanNode* node, uint8_t* value) {
  SHIM_REQUIRE(node);
  bool v = false;
  ShimErrorCode c = guarded([&] { v = as<camemu::BooleanNode>(node)->get_value(false, false); });
  if (c == SHIM_NO_ERROR) *value = v ? 1 : 0;
  return c;
}

ShimErrorCode IBoolean_set_value(ShimBooleanNode* node, bool value) {
  SHIM_REQUIRE(node);
  return guarded([&] { as<camemu::BooleanNode>(node)->set_value(value, true); });
}

ShimErrorCode IFloat_get_value(ShimFloatNode* node, double* value) {
  SHIM_REQUIRE(node);
  double v = 0;
  ShimErrorCode c = guarded([&] { v = as<camemu::FloatNode>(node)->get_value(false, false); });
  if (c == SHIM_NO_ERROR) *value = v;
  return c;
}

ShimErrorCode IFloat_get_range(ShimFloatNode* node, double* min, double* max) {
  SHIM_REQUIRE(node);
  double lo = 0, hi = 0;
  // As for integers, both bounds are read before either output is written.
  ShimErrorCode c = guarded([&] { lo = as<camemu::FloatNode>(node)->get_min(); });
  if (c != SHIM_NO_ERROR) return c;
  c = guarded([&] { hi = as<camemu::FloatNode>(node)->get_max(); });
  if (c != SHIM_NO_ERROR) return c;
  *min = lo;
  *max = hi;
  return SHIM_NO_ERROR;
}

ShimErrorCode IFloat_set_value(ShimFloatNode* node, double value) {
  SHIM_REQUIRE(node);
  return guarded([&] { as<camemu::FloatNode>(node)->set_value(value, true); });
}

ShimErrorCode IString_get_value(ShimStringNode* node, char* buffer, size_t buffer_len) {
  SHIM_REQUIRE(node);
  std::string v;
  ShimErrorCode c = guarded([&] { v = as<camemu::StringNode>(node)->get_value(false, false); });
  // The text is copied only after a successful read, so a failed read leaves the caller's buffer
  // as it was.
  if (c == SHIM_NO_ERROR) std::strncpy(buffer, v.c_str(), buffer_len);
  return c;
}

ShimErrorCode IEnumeration_get_value(ShimEnumerationNode* node, char* buffer, size_t buffer_len) {
  SHIM_REQUIRE(node);
  std::string v;
  ShimErrorCode c = guarded([&] { v = as<camemu::EnumerationNode>(node)->get_value(false, false); });
  if (c == SHIM_NO_ERROR) std::strncpy(buffer, v.c_str(), buffer_len);
  return c;
}

ShimErrorCode IEnumeration_set_value(ShimEnumerationNode* node, const char* symbolic) {
  SHIM_REQUIRE(node);
  // The symbolic name is passed through as the caller's C string.
  return guarded([&] { as<camemu::EnumerationNode>(node)->set_value(symbolic, true); });
}

ShimErrorCode ICommand_execute(ShimCommandNode* node) {
  SHIM_REQUIRE(node);
  // The command runs inside guarded, and its code is returned as the result.
  return guarded([&] { as<camemu::CommandNode>(node)->execute(true); });
}

}  // extern "C"
