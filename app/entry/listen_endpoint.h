#pragma once
// The HTTP listener's address: an IP address literal and a port, never a
// host name (a name could resolve to an address nobody meant to expose).
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

#include "app/error/tarsio_error.h"
#include "common/result.h"

namespace app {

// "127.0.0.1:3440" or "[::1]:3440" (a port of digits only); nullopt for
// anything else.
std::optional<boost::asio::ip::tcp::endpoint> parse_ip_socket_addr(std::string_view text);

// As parse_ip_socket_addr; anything else is an error naming the text.
q2::Result<boost::asio::ip::tcp::endpoint, TarsioError> parse_listen_endpoint(std::string_view text);

}  // namespace app
