// Devices, node maps and typed nodes.
#include <cstring>
#include <string>

#include "camera-emulator/device.h"
#include "camera-emulator/nodes.h"
#include "guard.h"

using camemu::Device;
using camera_pylon::shim::as;
using camera_pylon::shim::guarded;

namespace {

// Consumes the generic handle: *node is cleared whatever the outcome, and *typed gets the
// dynamic_cast result, which is null when the node is not a Typed. The function still returns
// SHIM_NO_ERROR then, so a null *typed is how a type mismatch shows.
template <class Typed, class Out>
ShimErrorCode cast_node(ShimNode** node, Out** typed) {
  // The ternary keeps *node from being read when node itself is null.
  SHIM_REQUIRE(node, node ? *node : nullptr);
  *typed = as<Out>(dynamic_cast<Typed*>(as<camemu::Node>(*node)));
  *node = nullptr;
  return SHIM_NO_ERROR;
}

// Out-parameters are written only when the guarded read succeeded.
template <class Emu, class Shim, class Out, class Read>
ShimErrorCode read_value(Shim* node, Out* out, Read read) {
  SHIM_REQUIRE(node);
  Out v{};
  // read gets the emulator node by reference and returns the value in the caller's type, so one
  // template serves plain reads and conversions such as bool to a 0/1 byte.
  ShimErrorCode c = guarded([&] { v = read(*as<Emu>(node)); });
  if (c == SHIM_NO_ERROR) *out = v;
  return c;
}

// Minimum, then maximum: two guarded calls.
template <class Emu, class Shim, class T>
ShimErrorCode read_range(Shim* node, T* min, T* max) {
  SHIM_REQUIRE(node);
  T lo{}, hi{};
  // If the minimum cannot be read, the maximum is not tried and neither output is touched.
  ShimErrorCode c = guarded([&] { lo = as<Emu>(node)->get_min(); });
  if (c != SHIM_NO_ERROR) return c;
  c = guarded([&] { hi = as<Emu>(node)->get_max(); });
  if (c != SHIM_NO_ERROR) return c;
  *min = lo;
  *max = hi;
  return SHIM_NO_ERROR;
}

template <class Emu, class Shim, class T>
ShimErrorCode write_value(Shim* node, const T& value) {
  SHIM_REQUIRE(node);
  // There is no result to copy back; a failure of set_value comes back only as the returned code.
  return guarded([&] { as<Emu>(node)->set_value(value, true); });
}

// A bounded copy: zeros after the text, no terminator when it fills the buffer.
template <class Emu, class Shim>
ShimErrorCode read_text(Shim* node, char* buffer, size_t buffer_len) {
  SHIM_REQUIRE(node);
  std::string v;
  // The text is fetched into a local string, so the buffer is written only after a successful
  // read.
  ShimErrorCode c = guarded([&] { v = as<Emu>(node)->get_value(false, false); });
  // Example: the text "Mono8" in a 10-byte buffer gives 5 characters and 5 zeros; in a 5-byte
  // buffer it gives the 5 characters and nothing after them.
  if (c == SHIM_NO_ERROR) std::strncpy(buffer, v.c_str(), buffer_len);
  return c;
}

}  // namespace

extern "C" {

ShimErrorCode IPylonDevice_open(ShimDevice* device, uint64_t access_bits) {
  SHIM_REQUIRE(device);
  // Only the low six bits of access_bits reach the device; for example, 0x41 is passed on as 0x01.
  return guarded([&] { as<Device>(device)->open(access_bits & 0x3f); });
}

ShimErrorCode IPylonDevice_close(ShimDevice* device) {
  SHIM_REQUIRE(device);
  return guarded([&] { as<Device>(device)->close(); });
}

ShimErrorCode IPylonDevice_num_stream_grabber_channels(ShimDevice* device, size_t* count) {
  SHIM_REQUIRE(device);
  uint32_t n = 0;
  // The count passes through uint32_t before it widens to size_t, so only its low 32 bits are
  // reported.
  ShimErrorCode c = guarded([&] { n = uint32_t(as<Device>(device)->num_stream_grabber_channels()); });
  if (c == SHIM_NO_ERROR) *count = n;
  return c;
}

ShimErrorCode IPylonDevice_stream_grabber(ShimDevice* device, size_t index, ShimStreamGrabber** grabber) {
  SHIM_REQUIRE(device);
  camemu::StreamGrabber* g = nullptr;
  ShimErrorCode c = guarded([&] { g = as<Device>(device)->stream_grabber(index); });
  // The handle is the emulator's grabber pointer seen through as<>; nothing is allocated in this
  // function.
  if (c == SHIM_NO_ERROR) *grabber = as<ShimStreamGrabber>(g);
  return c;
}

ShimErrorCode IPylonDevice_node_map(ShimDevice* device, ShimNodeMap** node_map) {
  SHIM_REQUIRE(device, node_map);
  camemu::NodeMap* m = nullptr;
  ShimErrorCode c = guarded([&] { m = &as<Device>(device)->node_map(); });
  if (c == SHIM_NO_ERROR) *node_map = as<ShimNodeMap>(m);
  return c;
}

ShimErrorCode INodeMap_node(ShimNodeMap* node_map, const char* name, ShimNode** node) {
  SHIM_REQUIRE(node_map, node);
  camemu::Node* n = nullptr;
  ShimErrorCode c = guarded([&] { n = as<camemu::NodeMap>(node_map)->get_node(name); });
  if (c != SHIM_NO_ERROR) return c;
  *node = as<ShimNode>(n);
  // A missing name still writes a null handle to *node before NAME_NOT_FOUND is returned, so the
  // caller is not left holding an earlier handle.
  return n ? SHIM_NO_ERROR : SHIM_ERROR_NAME_NOT_FOUND;
}

ShimErrorCode INode_principal_interface_type(ShimNode* node, uint8_t* type) {
  SHIM_REQUIRE(node);
  int t = 0;
  ShimErrorCode c = guarded([&] { t = int(as<camemu::Node>(node)->principal_interface_type()); });
  if (c != SHIM_NO_ERROR) return c;
  // Values outside 0..11 leave *type untouched: 12 gives SHIM_ERROR_ENUM_NOT_MATCHED, while 11 is
  // passed on as a byte.
  if (t < 0 || t > 11) return SHIM_ERROR_ENUM_NOT_MATCHED;
  *type = uint8_t(t);
  return SHIM_NO_ERROR;
}

// Each converter below consumes the ShimNode handle through cast_node; after the call only *typed
// may be used.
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
  return read_value<camemu::IntegerNode>(node, value, [](auto& n) { return n.get_value(false, false); });
}
ShimErrorCode IInteger_get_range(ShimIntegerNode* node, int64_t* min, int64_t* max) {
  return read_range<camemu::IntegerNode>(node, min, max);
}
ShimErrorCode IInteger_set_value(ShimIntegerNode* node, int64_t value) {
  return write_value<camemu::IntegerNode>(node, value);
}

ShimErrorCode IBoolean_get_value(ShimBooleanNode* node, uint8_t* value) {
  // The boolean crosses the C boundary as a byte holding exactly 0 or 1.
  return read_value<camemu::BooleanNode>(node, value,
                                         [](auto& n) { return uint8_t(n.get_value(false, false) ? 1 : 0); });
}
ShimErrorCode IBoolean_set_value(ShimBooleanNode* node, bool value) {
  return write_value<camemu::BooleanNode>(node, value);
}

ShimErrorCode IFloat_get_value(ShimFloatNode* node, double* value) {
  return read_value<camemu::FloatNode>(node, value, [](auto& n) { return n.get_value(false, false); });
}
ShimErrorCode IFloat_get_range(ShimFloatNode* node, double* min, double* max) {
  return read_range<camemu::FloatNode>(node, min, max);
}
ShimErrorCode IFloat_set_value(ShimFloatNode* node, double value) {
  return write_value<camemu::FloatNode>(node, value);
}

ShimErrorCode IString_get_value(ShimStringNode* node, char* buffer, size_t buffer_len) {
  return read_text<camemu::StringNode>(node, buffer, buffer_len);
}
ShimErrorCode IEnumeration_get_value(ShimEnumerationNode* node, char* buffer, size_t buffer_len) {
  return read_text<camemu::EnumerationNode>(node, buffer, buffer_len);
}

ShimErrorCode IEnumeration_set_value(ShimEnumerationNode* node, const char* symbolic) {
  SHIM_REQUIRE(node);
  // The symbolic name is turned into a std::string before the guarded write, so the enumeration
  // node is set by name.
  return write_value<camemu::EnumerationNode>(node, std::string(symbolic));
}

ShimErrorCode ICommand_execute(ShimCommandNode* node) {
  SHIM_REQUIRE(node);
  // Runs the command inside guarded, so a failure of execute comes back as the returned code.
  return guarded([&] { as<camemu::CommandNode>(node)->execute(true); });
}

}  // extern "C"
