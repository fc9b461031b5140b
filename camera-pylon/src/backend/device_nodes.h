#pragma once
// Reading and writing one feature of a device by name: node map, node,
// typed cast, value.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pylon/error.h"
#include "pylon/handles.h"

namespace ci2_pylon::detail {

pylon::PylonResult<int64_t> read_integer(pylon::PylonDevice& d, std::string_view name);
pylon::PylonResult<std::pair<int64_t, int64_t>> read_integer_range(pylon::PylonDevice& d, std::string_view name);
pylon::PylonResult<double> read_float(pylon::PylonDevice& d, std::string_view name);
pylon::PylonResult<std::pair<double, double>> read_float_range(pylon::PylonDevice& d, std::string_view name);
pylon::PylonStatus write_float(pylon::PylonDevice& d, std::string_view name, double value);
pylon::PylonResult<bool> read_boolean(pylon::PylonDevice& d, std::string_view name);
pylon::PylonResult<std::string> read_string(pylon::PylonDevice& d, std::string_view name);
// The symbolic value of the current entry.
pylon::PylonResult<std::string> read_enumeration(pylon::PylonDevice& d, std::string_view name);
pylon::PylonStatus execute_command(pylon::PylonDevice& d, std::string_view name);

}  // namespace ci2_pylon::detail
