#pragma once
// The log target of the HTTP service's lines (requests, connections, callbacks).

namespace ui_server {

inline constexpr const char* kTarget = "pavo_backend::lowlevel";

}  // namespace ui_server
