// Node lookup, typed casts, values and the setters by name.
#include "pylon/nodes.h"

#include "call.h"
#include "pylon/grabber.h"
#include "pylon/session.h"

namespace pylon {
namespace {

// The type test that guards every cast, then the shim's cast.
template <class Typed, class Raw>
PylonResult<Typed> cast(Node node, NodeInterfaceType wanted, const char* what,
                        PylonStatus (*shim_cast)(Node&, Raw**)) {
  // The node's principal type is read first, so a cast to the wrong kind fails here with
  // WrongNodeType naming both types and never reaches the shim; an error from the type query
  // itself is returned unchanged.
  Q2_TRY(NodeInterfaceType type, INode_principal_interface_type(node));
  if (type != wanted)
    return q2::Err(PylonError(PylonErrorKind::WrongNodeType{
        fmt::format("cannot cast type {} to {} node", debug_name(type), what)}));
  // The pointer is wrapped only after the shim call succeeded, because Q2_TRY_VOID returns the
  // error before that point.
  Raw* typed = nullptr;
  // The lambda hands the shim the address of the node's handle; the shim's cast_node sets that
  // handle to null, so after success only the returned typed wrapper refers to the object.
  Q2_TRY_VOID(shim_cast(node, &typed));
  return Typed(typed);
}

}  // namespace

// The name is copied into a std::string so the shim gets a NUL-terminated C string, which a
// string_view need not be; a name the map lacks comes back as the shim's name-not-found error.
PylonResult<Node> INodeMap_node(const NodeMap& map, std::string_view name) {
  const std::string c = detail::c_name(name);
  ShimNode* node = nullptr;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(INodeMap_node, map.raw(), c.c_str(), &node));
  return Node(node);
}

// The shim writes only bytes 0 to 11 and rejects others; a byte that node_interface_type_from_byte
// cannot map still becomes EnumNotMatched here.
PylonResult<NodeInterfaceType> INode_principal_interface_type(const Node& node) {
  uint8_t type = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(INode_principal_interface_type, node.raw(), &type));
  auto t = node_interface_type_from_byte(type);
  if (!t) return q2::Err(PylonError(PylonErrorKind::EnumNotMatched{}));
  return *t;
}

// Each typed cast supplies the expected interface type, the word used in the error text and a
// captureless lambda; having no captures, the lambda converts to the plain function pointer that
// cast() takes.
PylonResult<IntegerNode> INode_to_integer_node(Node node) {
  return cast<IntegerNode, ShimIntegerNode>(std::move(node), NodeInterfaceType::IInteger, "integer",
                                            [](Node& n, ShimIntegerNode** out) -> PylonStatus {
                                              return PYLON_TRY_CHAIN(INode_to_integer_node, n.raw_address(), out);
                                            });
}
PylonResult<BooleanNode> INode_to_boolean_node(Node node) {
  return cast<BooleanNode, ShimBooleanNode>(std::move(node), NodeInterfaceType::IBoolean, "boolean",
                                            [](Node& n, ShimBooleanNode** out) -> PylonStatus {
                                              return PYLON_TRY_CHAIN(INode_to_boolean_node, n.raw_address(), out);
                                            });
}
PylonResult<FloatNode> INode_to_float_node(Node node) {
  return cast<FloatNode, ShimFloatNode>(std::move(node), NodeInterfaceType::IFloat, "float",
                                        [](Node& n, ShimFloatNode** out) -> PylonStatus {
                                          return PYLON_TRY_CHAIN(INode_to_float_node, n.raw_address(), out);
                                        });
}
PylonResult<StringNode> INode_to_string_node(Node node) {
  return cast<StringNode, ShimStringNode>(std::move(node), NodeInterfaceType::IString, "string",
                                          [](Node& n, ShimStringNode** out) -> PylonStatus {
                                            return PYLON_TRY_CHAIN(INode_to_string_node, n.raw_address(), out);
                                          });
}
PylonResult<EnumerationNode> INode_to_enumeration_node(Node node) {
  return cast<EnumerationNode, ShimEnumerationNode>(
      std::move(node), NodeInterfaceType::IEnumeration, "enumeration",
      [](Node& n, ShimEnumerationNode** out) -> PylonStatus {
        return PYLON_TRY_CHAIN(INode_to_enumeration_node, n.raw_address(), out);
      });
}
PylonResult<CommandNode> INode_to_command_node(Node node) {
  return cast<CommandNode, ShimCommandNode>(std::move(node), NodeInterfaceType::ICommand, "command",
                                            [](Node& n, ShimCommandNode** out) -> PylonStatus {
                                              return PYLON_TRY_CHAIN(INode_to_command_node, n.raw_address(), out);
                                            });
}

// The getters start their out value at zero, but it is returned only when the shim call succeeded.
PylonResult<int64_t> IInteger_get_value(const IntegerNode& node) {
  int64_t v = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IInteger_get_value, node.raw(), &v));
  return v;
}

// The pair is (minimum, maximum); the shim reads both before writing either, so a failure returns
// no partial range.
PylonResult<std::pair<int64_t, int64_t>> IInteger_get_range(const IntegerNode& node) {
  int64_t lo = 0, hi = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IInteger_get_range, node.raw(), &lo, &hi));
  return std::pair{lo, hi};
}

// The value is passed to the shim as given; any range check is left to the node behind it.
PylonStatus IInteger_set_value(const IntegerNode& node, int64_t value) {
  return PYLON_TRY_CHAIN(IInteger_set_value, node.raw(), value);
}

// The shim writes 1 or 0, and any nonzero byte is taken as true.
PylonResult<bool> IBoolean_get_value(const BooleanNode& node) {
  uint8_t v = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IBoolean_get_value, node.raw(), &v));
  return v != 0;
}

PylonStatus IBoolean_set_value(const BooleanNode& node, bool value) {
  return PYLON_TRY_CHAIN(IBoolean_set_value, node.raw(), value);
}

PylonResult<double> IFloat_get_value(const FloatNode& node) {
  double v = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IFloat_get_value, node.raw(), &v));
  return v;
}

PylonResult<std::pair<double, double>> IFloat_get_range(const FloatNode& node) {
  double lo = 0, hi = 0;
  Q2_TRY_VOID(PYLON_TRY_CHAIN(IFloat_get_range, node.raw(), &lo, &hi));
  return std::pair{lo, hi};
}

PylonStatus IFloat_set_value(const FloatNode& node, double value) {
  return PYLON_TRY_CHAIN(IFloat_set_value, node.raw(), value);
}

PylonResult<std::string> IString_get_value(const StringNode& node) {
  return PYLON_READ_TEXT(IString_get_value, node.raw());
}

PylonResult<std::string> IEnumeration_get_value(const EnumerationNode& node) {
  return PYLON_READ_TEXT(IEnumeration_get_value, node.raw());
}

// The symbolic name is copied into a NUL-terminated string, as node names are in INodeMap_node.
PylonStatus IEnumeration_set_value(const EnumerationNode& node, std::string_view symbolic) {
  const std::string c = detail::c_name(symbolic);
  return PYLON_TRY_CHAIN(IEnumeration_set_value, node.raw(), c.c_str());
}

PylonStatus ICommand_execute(const CommandNode& node) { return PYLON_TRY_CHAIN(ICommand_execute, node.raw()); }

// Each lookup by name is a map lookup followed by a checked cast: a missing name gives the
// lookup's error, a node of another kind gives WrongNodeType.
PylonResult<IntegerNode> integer_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_integer_node(std::move(n));
}
PylonResult<BooleanNode> boolean_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_boolean_node(std::move(n));
}
PylonResult<FloatNode> float_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_float_node(std::move(n));
}
PylonResult<StringNode> string_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_string_node(std::move(n));
}
PylonResult<EnumerationNode> enumeration_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_enumeration_node(std::move(n));
}
PylonResult<CommandNode> command_node(const NodeMap& map, std::string_view name) {
  Q2_TRY(Node n, INodeMap_node(map, name));
  return INode_to_command_node(std::move(n));
}

// The debug line is logged before any step, so it appears even when the lookup fails; the node map
// is fetched from the device anew on every call.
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

// Same steps as the device overload, but against the stream grabber's node map.
PylonStatus set_integer_value(StreamGrabber& grabber, std::string_view name, int64_t value) {
  Q2_DEBUG(detail::kTarget, "setting integer value {} to {}", name, value);
  Q2_TRY(NodeMap map, IStreamGrabber_node_map(grabber));
  Q2_TRY(IntegerNode node, integer_node(map, name));
  return IInteger_set_value(node, value);
}

// `symbolic` is the enumeration entry's symbolic name, passed on as text.
PylonStatus set_enumeration_value(PylonDevice& device, std::string_view name, std::string_view symbolic) {
  Q2_DEBUG(detail::kTarget, "setting enumeration value {} to {}", name, symbolic);
  Q2_TRY(NodeMap map, IPylonDevice_node_map(device));
  Q2_TRY(EnumerationNode node, enumeration_node(map, name));
  return IEnumeration_set_value(node, symbolic);
}

}  // namespace pylon
