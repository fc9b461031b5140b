#pragma once
// Reading and writing one feature of a device by name: node map, node,
// typed cast, value.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/handles.h"

namespace camera_pylon::detail {

sdk::PylonResult<int64_t> read_integer(sdk::PylonDevice& d, std::string_view name);
sdk::PylonResult<std::pair<int64_t, int64_t>> read_integer_range(sdk::PylonDevice& d, std::string_view name);
sdk::PylonResult<double> read_float(sdk::PylonDevice& d, std::string_view name);
sdk::PylonResult<std::pair<double, double>> read_float_range(sdk::PylonDevice& d, std::string_view name);
sdk::PylonStatus write_float(sdk::PylonDevice& d, std::string_view name, double value);
sdk::PylonResult<bool> read_boolean(sdk::PylonDevice& d, std::string_view name);
sdk::PylonResult<std::string> read_string(sdk::PylonDevice& d, std::string_view name);
// The symbolic value of the current entry.
sdk::PylonResult<std::string> read_enumeration(sdk::PylonDevice& d, std::string_view name);
sdk::PylonStatus execute_command(sdk::PylonDevice& d, std::string_view name);

}  // namespace camera_pylon::detail
