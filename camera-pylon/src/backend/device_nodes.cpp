/*
 * Implements each read or write by name through one helper, on_node, which fetches the device's
 * node map, looks up and casts the node, then applies a single SDK getter, setter or command; the
 * error of the first failing step is returned unchanged.
 */
#include "device_nodes.h"

#include "camera-pylon/sdk/nodes.h"
#include "camera-pylon/sdk/session.h"

namespace camera_pylon::detail {
namespace {

using namespace camera_pylon::sdk;

// The device's node of that name, found by `lookup` (which casts it), then `op` on it.
template <class Lookup, class Op>
auto on_node(PylonDevice& d, std::string_view name, Lookup lookup, Op op)
    -> decltype(op(*lookup(NodeMap(nullptr), name))) {
  // The node map is asked for on every call; no map is kept between calls.
  Q2_TRY(NodeMap map, IPylonDevice_node_map(d));
  // Lookup errors pass through as they are: NameNotFound for a missing name, WrongNodeType when
  // the node has another interface type.
  Q2_TRY(auto node, lookup(map, name));
  return op(node);
}

}  // namespace

PylonResult<int64_t> read_integer(PylonDevice& d, std::string_view name) {
  return on_node(d, name, integer_node, IInteger_get_value);
}

PylonResult<std::pair<int64_t, int64_t>> read_integer_range(PylonDevice& d, std::string_view name) {
  return on_node(d, name, integer_node, IInteger_get_range);
}

PylonResult<double> read_float(PylonDevice& d, std::string_view name) {
  return on_node(d, name, float_node, IFloat_get_value);
}

PylonResult<std::pair<double, double>> read_float_range(PylonDevice& d, std::string_view name) {
  return on_node(d, name, float_node, IFloat_get_range);
}

// The value is captured so the lambda fits on_node's one-argument op.
PylonStatus write_float(PylonDevice& d, std::string_view name, double value) {
  return on_node(d, name, float_node, [value](const FloatNode& n) { return IFloat_set_value(n, value); });
}

PylonResult<bool> read_boolean(PylonDevice& d, std::string_view name) {
  return on_node(d, name, boolean_node, IBoolean_get_value);
}

PylonResult<std::string> read_string(PylonDevice& d, std::string_view name) {
  return on_node(d, name, string_node, IString_get_value);
}

PylonResult<std::string> read_enumeration(PylonDevice& d, std::string_view name) {
  return on_node(d, name, enumeration_node, IEnumeration_get_value);
}

PylonStatus execute_command(PylonDevice& d, std::string_view name) {
  return on_node(d, name, command_node, ICommand_execute);
}

}  // namespace camera_pylon::detail
