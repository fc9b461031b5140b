/*
 * Feeds a table of listen-address strings to app::parse_listen_endpoint and checks each result.
 * Accepted text must give the expected address and port, and refused text must give one fixed
 * error message that quotes the input.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/entry/listen_endpoint.h"

namespace {

struct EndpointCase {
  const char* text;
  const char* address;  // nullptr: refused
  unsigned short port;
};

// Only address literals with a port are taken; a name is refused even when
// it would resolve.
TEST(ListenEndpoint, TakesAddressLiteralsOnly) {
  const EndpointCase cases[] = {
      {"127.0.0.1:3440", "127.0.0.1", 3440},
      {"0.0.0.0:0", "0.0.0.0", 0},
      {"[::1]:8080", "::1", 8080},
      {"[::]:65535", "::", 65535},
      {"localhost:3440", nullptr, 0},
      {"example.invalid:80", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:+80", nullptr, 0},
      {"::1:80", nullptr, 0},
      {"[127.0.0.1]:80", nullptr, 0},
      {"[::1]", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    // All rows share one set of assertions, so the trace names the input that failed.
    SCOPED_TRACE(c.text);
    auto ep = app::parse_listen_endpoint(c.text);
    // A null address marks a refusal, and such rows skip the port check, so their port of 0 is
    // never read.
    if (!c.address) {
      ASSERT_FALSE(ep.ok());
      EXPECT_EQ(ep.error().display(), "http-server-addr \"" + std::string(c.text) +
                                          "\" is not an IP address and port (such as 127.0.0.1:3440 or [::1]:3440)");
      continue;
    }
    ASSERT_TRUE(ep.ok());
    EXPECT_EQ(ep->address().to_string(), c.address);
    EXPECT_EQ(ep->port(), c.port);
  }
}

}  // namespace
