#pragma once
// Checks that a "host:port" text resolves, as the HTTP listener will need.
#include <string_view>

#include "common/io_error.h"
#include "common/result.h"

namespace app {

// "127.0.0.1:3440", "[::1]:80" and "localhost:3440" pass; a text without a
// port ("invalid socket address"), a bad port ("invalid port value") or a
// host that does not resolve ("failed to lookup address information: ...")
// gives an IoError.
q2::Status<q2::IoError> check_listen_address(std::string_view text);

}  // namespace app
