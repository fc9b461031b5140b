/*
 * Parses the listener address as an IP literal and a port, with no name lookup;
 * parse_listen_endpoint wraps the same check in an error that quotes the text.
 */
#include "app/entry/listen_endpoint.h"

#include <string>

#include "common/debug_text.h"
#include "common/int_parse.h"

namespace app {

std::optional<boost::asio::ip::tcp::endpoint> parse_ip_socket_addr(std::string_view text) {
  // The last colon splits host from port, so "[::1]:3440" splits after the bracket, not inside the
  // IPv6 address.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view port_text = text.substr(colon + 1);
  // The digit check refuses an empty port or one with a sign; parse_int then refuses values above
  // 65535.
  if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto port = q2::parse_int<uint16_t>(port_text);
  if (!port.ok()) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // The size test needs at least one character between the brackets, so "[]" stays unbracketed and
  // make_address rejects it.
  bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(host), ec);
  // IPv6 needs its brackets, IPv4 must not have them.
  if (ec || addr.is_v6() != bracketed) return std::nullopt;
  return boost::asio::ip::tcp::endpoint(addr, *port);
}

q2::Result<boost::asio::ip::tcp::endpoint, TarsioError> parse_listen_endpoint(std::string_view text) {
  if (auto ep = parse_ip_socket_addr(text)) return *ep;
  return q2::Err(TarsioError("http-server-addr " + q2::debug_str(text) +
                             " is not an IP address and port (such as 127.0.0.1:3440 or [::1]:3440)"));
}

}  // namespace app
