#pragma once
// Typed access to the GenICam nodes of a device or stream grabber.
#include <string>
#include <string_view>
#include <utility>

#include "camera-pylon/sdk/enums.h"
#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/handles.h"

namespace camera_pylon::sdk {

// NameNotFound when the map has no such node.
PylonResult<Node> INodeMap_node(const NodeMap& map, std::string_view name);
PylonResult<NodeInterfaceType> INode_principal_interface_type(const Node& node);

// Casts check the principal interface type first: another type gives
// WrongNodeType "cannot cast type IFloat to integer node" (and the like)
// without calling the shim's cast.
PylonResult<IntegerNode> INode_to_integer_node(Node node);
PylonResult<BooleanNode> INode_to_boolean_node(Node node);
PylonResult<FloatNode> INode_to_float_node(Node node);
PylonResult<StringNode> INode_to_string_node(Node node);
PylonResult<EnumerationNode> INode_to_enumeration_node(Node node);
PylonResult<CommandNode> INode_to_command_node(Node node);

PylonResult<int64_t> IInteger_get_value(const IntegerNode& node);
PylonResult<std::pair<int64_t, int64_t>> IInteger_get_range(const IntegerNode& node);
PylonStatus IInteger_set_value(const IntegerNode& node, int64_t value);
PylonResult<bool> IBoolean_get_value(const BooleanNode& node);
PylonStatus IBoolean_set_value(const BooleanNode& node, bool value);
PylonResult<double> IFloat_get_value(const FloatNode& node);
PylonResult<std::pair<double, double>> IFloat_get_range(const FloatNode& node);
PylonStatus IFloat_set_value(const FloatNode& node, double value);
// Texts: Utf8Error when not UTF-8, Msg when 300 bytes or longer.
PylonResult<std::string> IString_get_value(const StringNode& node);
// The symbolic name of the current entry.
PylonResult<std::string> IEnumeration_get_value(const EnumerationNode& node);
PylonStatus IEnumeration_set_value(const EnumerationNode& node, std::string_view symbolic);
PylonStatus ICommand_execute(const CommandNode& node);

// Node lookup and cast in one step.
PylonResult<IntegerNode> integer_node(const NodeMap& map, std::string_view name);
PylonResult<BooleanNode> boolean_node(const NodeMap& map, std::string_view name);
PylonResult<FloatNode> float_node(const NodeMap& map, std::string_view name);
PylonResult<StringNode> string_node(const NodeMap& map, std::string_view name);
PylonResult<EnumerationNode> enumeration_node(const NodeMap& map, std::string_view name);
PylonResult<CommandNode> command_node(const NodeMap& map, std::string_view name);

// Setters by name: log "setting <type> value <name> to <value>" at debug
// level under "pylon", then node map, node, cast and set; the first error
// is returned.
PylonStatus set_boolean_value(PylonDevice& device, std::string_view name, bool value);
PylonStatus set_integer_value(PylonDevice& device, std::string_view name, int64_t value);
PylonStatus set_integer_value(StreamGrabber& grabber, std::string_view name, int64_t value);
PylonStatus set_enumeration_value(PylonDevice& device, std::string_view name, std::string_view symbolic);

}  // namespace camera_pylon::sdk
