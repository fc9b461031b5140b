/*
 * Reads, writes and runs named features of a pylon device. Each function fetches the device's node
 * map, looks the name up as one expected node kind, and makes one call on that node. The map is
 * fetched again on every call and nothing is cached. When fetching the map or finding the node
 * fails, Q2_TRY ends the function with that error instead of a value.
 */
#include "device_nodes.h"

#include "pylon/nodes.h"
#include "pylon/session.h"

namespace ci2_pylon::detail {

using namespace pylon;

PylonResult<int64_t> read_integer(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(IntegerNode node, integer_node(map, name));
  return IInteger_get_value(node);
}

// Both bounds come back as one pair, from a single lookup of the node.
PylonResult<std::pair<int64_t, int64_t>> read_integer_range(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(IntegerNode node, integer_node(map, name));
  return IInteger_get_range(node);
}

PylonResult<double> read_float(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(FloatNode node, float_node(map, name));
  return IFloat_get_value(node);
}

PylonResult<std::pair<double, double>> read_float_range(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(FloatNode node, float_node(map, name));
  return IFloat_get_range(node);
}

// Only float nodes are written. A name that is not a float node fails at the lookup, before any
// value is set.
PylonStatus write_float(PylonDevice& d, std::string_view name, double value) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(FloatNode node, float_node(map, name));
  return IFloat_set_value(node, value);
}

PylonResult<bool> read_boolean(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(BooleanNode node, boolean_node(map, name));
  return IBoolean_get_value(node);
}

PylonResult<std::string> read_string(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(StringNode node, string_node(map, name));
  return IString_get_value(node);
}

// The current entry comes back as text, not as a number.
PylonResult<std::string> read_enumeration(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(EnumerationNode node, enumeration_node(map, name));
  return IEnumeration_get_value(node);
}

// A name that is not a command node fails at the lookup, so nothing is executed.
PylonStatus execute_command(PylonDevice& d, std::string_view name) {
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  Q2_TRY(CommandNode node, command_node(map, name));
  return ICommand_execute(node);
}

}  // namespace ci2_pylon::detail
