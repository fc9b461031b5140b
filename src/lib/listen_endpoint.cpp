/*
 * Parses http-server-addr text into a TCP endpoint, refusing any text that is not an IP address
 * with a port, always with the same error text quoting the input.
 */
#include "tarsio/listen_endpoint.h"

#include <string>

#include "common/debug_text.h"
#include "common/int_parse.h"

namespace tarsio {

q2::Result<boost::asio::ip::tcp::endpoint, TarsioError> parse_listen_endpoint(std::string_view text) {
  auto refuse = [&] {
    return TarsioError("http-server-addr " + q2::debug_str(text) +
                       " is not an IP address and port (such as 127.0.0.1:3440 or [::1]:3440)");
  };
  // The last colon splits off the port, so the colons of an IPv6 address stay in the host:
  // "[::1]:3440" gives host "[::1]" and port 3440.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return q2::Err(refuse());
  std::string_view port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string_view::npos)
    return q2::Err(refuse());
  auto port = q2::parse_int<uint16_t>(port_text);
  if (!port.ok()) return q2::Err(refuse());
  std::string_view host = text.substr(0, colon);
  // Only brackets around at least one character are stripped; "[]" stays as given and fails to
  // parse.
  bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(host), ec);
  // IPv6 needs its brackets, IPv4 must not have them.
  if (ec || addr.is_v6() != bracketed) return q2::Err(refuse());
  return boost::asio::ip::tcp::endpoint(addr, *port);
}

}  // namespace tarsio
