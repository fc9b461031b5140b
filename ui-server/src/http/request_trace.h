#pragma once
// The debug form of a request for the trace line: method, URI, version,
// remote address and headers. Cookie values are never shown; peer text is
// quoted as q2::log_quote quotes it (escaped, a long text cut).
#include <utility>  // before any Boost.Asio header

#include <string>

#include "ui-server/ui_http_service.h"

namespace ui_server {

// Request { method: GET, uri: "/", version: HTTP/1.1, remote_addr: 127.0.0.1:5000,
//           headers: {"host": "127.0.0.1:3440", "cookie": <redacted>} }
std::string request_debug(const HttpRequest& req, const boost::asio::ip::tcp::endpoint& remote);

}  // namespace ui_server
