/*
 * Accepts an address literal at once. Otherwise it splits the text at its last colon, checks that
 * the port is a 16-bit integer and asks getaddrinfo whether the host part resolves to any stream
 * address. Each failure becomes an IoError.
 */
#include "app/entry/listen_address.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "app/entry/listen_endpoint.h"
#include "common/int_parse.h"

namespace app {

q2::Status<q2::IoError> check_listen_address(std::string_view text) {
  // An address literal needs no lookup.
  if (parse_ip_socket_addr(text)) return q2::Unit{};
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return q2::Err(q2::IoError::custom("invalid socket address"));
  // A port such as "70000" fails here because it does not fit in uint16_t.
  if (!q2::parse_int<uint16_t>(text.substr(colon + 1)).ok()) return q2::Err(q2::IoError::custom("invalid port value"));
  std::string host(text.substr(0, colon));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc == 0) {
    ::freeaddrinfo(res);
    return q2::Unit{};
  }
  // EAI_SYSTEM puts the cause in errno, so the error is read from the last OS error instead of
  // gai_strerror.
  if (rc == EAI_SYSTEM) return q2::Err(q2::IoError::last());
  return q2::Err(q2::IoError::custom(std::string("failed to lookup address information: ") + ::gai_strerror(rc)));
}

}  // namespace app
