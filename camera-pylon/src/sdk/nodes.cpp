// Node lookup, typed casts, values and the setters by name.
#include "camera-pylon/sdk/nodes.h"

#include "call.h"
#include "camera-pylon/sdk/grabber.h"
#include "camera-pylon/sdk/session.h"

namespace camera_pylon::sdk {
namespace {

// The type test that guards every cast, then the shim's cast (which
// consumes the node).
template <class Typed, class Raw>
PylonResult<Typed> cast(Node node, NodeInterfaceType wanted, const char* what,
                        ::ShimErrorCode (*shim_cast)(ShimNode**, Raw**), const char* shim_name) {
  // The interface type is checked before the cast because the shim's cast yields only a null typed
  // node on a mismatch. Checking first turns a mismatch into a WrongNodeType error that names both
  // kinds.
  Q2_TRY(NodeInterfaceType type, INode_principal_interface_type(node));
  if (type != wanted)
    return q2::Err(PylonError(
        PylonErrorKind::WrongNodeType{fmt::format("cannot cast type {} to {} node", debug_name(type), what)}));
  Raw* typed = nullptr;
  // raw_address gives the shim the node's own pointer slot, which the shim's cast sets to null.
  // The Node wrapper therefore no longer refers to the consumed node when it is destroyed at the
  // end of this call.
  Q2_TRY_VOID(detail::try_chain(shim_name, __FILE__, __LINE__, [&] { return shim_cast(node.raw_address(), &typed); }));
  return Typed(typed);
}

template <class Typed>
PylonResult<Typed> lookup(const NodeMap& map, std::string_view name, PylonResult<Typed> (*to_typed)(Node)) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return to_typed(std::move(n));
}

}  // namespace

PylonResult<Node> INodeMap_node(const NodeMap& map, std::string_view name) {
  // The name is turned into an owned string that lives until the shim call returns, because a
  // string_view need not end in a zero.
  const std::string c = detail::c_name(name);
  Q2_TRY(ShimNode * node, PYLON_TRY_OUT(ShimNode*, INodeMap_node, map.raw(), c.c_str()));
  return Node(node);
}

// The shim gives the type as a byte. A byte that names no known interface type becomes
// EnumNotMatched rather than an arbitrary enumerator.
PylonResult<NodeInterfaceType> INode_principal_interface_type(const Node& node) {
  Q2_TRY(uint8_t type, PYLON_TRY_OUT(uint8_t, INode_principal_interface_type, node.raw()));
  auto t = node_interface_type_from_byte(type);
  if (!t) return q2::Err(PylonError(PylonErrorKind::EnumNotMatched{}));
  return *t;
}

// Needs a by-value Node parameter called node in the calling function. It passes the shim function
// both by address and by name, and the name is used in error reports.
#define PYLON_CAST(Typed, fn, type, what) cast<Typed>(std::move(node), NodeInterfaceType::type, what, &::fn, #fn)

PylonResult<IntegerNode> INode_to_integer_node(Node node) {
  return PYLON_CAST(IntegerNode, INode_to_integer_node, IInteger, "integer");
}
PylonResult<BooleanNode> INode_to_boolean_node(Node node) {
  return PYLON_CAST(BooleanNode, INode_to_boolean_node, IBoolean, "boolean");
}
PylonResult<FloatNode> INode_to_float_node(Node node) {
  return PYLON_CAST(FloatNode, INode_to_float_node, IFloat, "float");
}
PylonResult<StringNode> INode_to_string_node(Node node) {
  return PYLON_CAST(StringNode, INode_to_string_node, IString, "string");
}
PylonResult<EnumerationNode> INode_to_enumeration_node(Node node) {
  return PYLON_CAST(EnumerationNode, INode_to_enumeration_node, IEnumeration, "enumeration");
}
PylonResult<CommandNode> INode_to_command_node(Node node) {
  return PYLON_CAST(CommandNode, INode_to_command_node, ICommand, "command");
}

PylonResult<int64_t> IInteger_get_value(const IntegerNode& node) {
  return PYLON_TRY_OUT(int64_t, IInteger_get_value, node.raw());
}

// Returns the limits as a pair of minimum then maximum, both written by one shim call; on failure
// no pair is produced.
PylonResult<std::pair<int64_t, int64_t>> IInteger_get_range(const IntegerNode& node) {
  int64_t lo = 0, hi = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IInteger_get_range, node.raw(), &lo, &hi));
  return std::pair{lo, hi};
}

PylonStatus IInteger_set_value(const IntegerNode& node, int64_t value) {
  return PYLON_TRY_CHAIN(IInteger_set_value, node.raw(), value);
}

// The shim reports the flag as a byte, and any nonzero value counts as true.
PylonResult<bool> IBoolean_get_value(const BooleanNode& node) {
  Q2_TRY(uint8_t v, PYLON_TRY_OUT(uint8_t, IBoolean_get_value, node.raw()));
  return v != 0;
}

PylonStatus IBoolean_set_value(const BooleanNode& node, bool value) {
  return PYLON_TRY_CHAIN(IBoolean_set_value, node.raw(), value);
}

PylonResult<double> IFloat_get_value(const FloatNode& node) {
  return PYLON_TRY_OUT(double, IFloat_get_value, node.raw());
}

PylonResult<std::pair<double, double>> IFloat_get_range(const FloatNode& node) {
  double lo = 0, hi = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IFloat_get_range, node.raw(), &lo, &hi));
  return std::pair{lo, hi};
}

PylonStatus IFloat_set_value(const FloatNode& node, double value) {
  return PYLON_TRY_CHAIN(IFloat_set_value, node.raw(), value);
}

// Text reads go through PYLON_READ_TEXT, shared with the enumeration getter below and the device
// property read in the session code.
PylonResult<std::string> IString_get_value(const StringNode& node) {
  return PYLON_READ_TEXT(IString_get_value, node.raw());
}

PylonResult<std::string> IEnumeration_get_value(const EnumerationNode& node) {
  return PYLON_READ_TEXT(IEnumeration_get_value, node.raw());
}

PylonStatus IEnumeration_set_value(const EnumerationNode& node, std::string_view symbolic) {
  // The symbolic value needs the same owned, zero-ended copy as node names before it crosses into
  // the shim.
  const std::string c = detail::c_name(symbolic);
  return PYLON_TRY_CHAIN(IEnumeration_set_value, node.raw(), c.c_str());
}

PylonStatus ICommand_execute(const CommandNode& node) { return PYLON_TRY_CHAIN(ICommand_execute, node.raw()); }

// Each by-name lookup pairs INodeMap_node with the matching cast. Asking for a float node under a
// name that holds an integer fails with WrongNodeType; no conversion is attempted.
PylonResult<IntegerNode> integer_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_integer_node);
}
PylonResult<BooleanNode> boolean_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_boolean_node);
}
PylonResult<FloatNode> float_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_float_node);
}
PylonResult<StringNode> string_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_string_node);
}
PylonResult<EnumerationNode> enumeration_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_enumeration_node);
}
PylonResult<CommandNode> command_node(const NodeMap& map, std::string_view name) {
  return lookup(map, name, &INode_to_command_node);
}

// Logs the name and value at debug level, then fetches the device's node map afresh, looks the
// node up by name with its kind checked, and sets it. The error of the first failing step is
// returned, and nothing is set.
PylonStatus set_boolean_value(PylonDevice& device, std::string_view name, bool value) {
  Q2_DEBUG(detail::kTarget, "setting boolean value {} to {}", name, value);
  Q2_TRY(NodeMap map, IPylonDevice_node_map(device));
  Q2_TRY(BooleanNode node, boolean_node(map, name));
  return IBoolean_set_value(node, value);
}

PylonStatus set_integer_value(PylonDevice& device, std::string_view name, int64_t value) {
  Q2_DEBUG(detail::kTarget, "setting integer value {} to {}", name, value);
  Q2_TRY(NodeMap map, IPylonDevice_node_map(device));
  Q2_TRY(IntegerNode node, integer_node(map, name));
  return IInteger_set_value(node, value);
}

// Same steps as the device setter, but the name is looked up in the stream grabber's node map
// rather than the device's.
PylonStatus set_integer_value(StreamGrabber& grabber, std::string_view name, int64_t value) {
  Q2_DEBUG(detail::kTarget, "setting integer value {} to {}", name, value);
  Q2_TRY(NodeMap map, IStreamGrabber_node_map(grabber));
  Q2_TRY(IntegerNode node, integer_node(map, name));
  return IInteger_set_value(node, value);
}

// The symbolic value is passed on as text, so whether it names a valid entry is decided only by
// the SDK when the value is set.
PylonStatus set_enumeration_value(PylonDevice& device, std::string_view name, std::string_view symbolic) {
  Q2_DEBUG(detail::kTarget, "setting enumeration value {} to {}", name, symbolic);
  Q2_TRY(NodeMap map, IPylonDevice_node_map(device));
  Q2_TRY(EnumerationNode node, enumeration_node(map, name));
  return IEnumeration_set_value(node, symbolic);
}

}  // namespace camera_pylon::sdk
