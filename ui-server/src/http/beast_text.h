#pragma once
// Text helpers between Beast/Asio and the standard library.
#include <utility>  // before any Boost.Asio header

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/string.hpp>
#include <string>
#include <string_view>

namespace ui_server {

inline std::string_view to_std(boost::beast::string_view s) { return {s.data(), s.size()}; }
inline boost::beast::string_view to_beast(std::string_view s) { return {s.data(), s.size()}; }

// "127.0.0.1:3440", "[::1]:3440"
inline std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep) {
  std::string addr = ep.address().to_string();
  if (ep.address().is_v6()) addr = "[" + addr + "]";
  return addr + ":" + std::to_string(ep.port());
}

}  // namespace ui_server
