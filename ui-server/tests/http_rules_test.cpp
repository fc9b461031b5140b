/*
 * Table tests of the request rules: a named cookie read from Cookie lines, the attributes of the
 * issued cookie, the Accept verdict, the loopback Host check, routing a target with its Host
 * lines, Origin against host, and the JSON content type. Each row pairs inputs with the wanted
 * result, and a failing row shows its input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui-server/http_rules.h"

namespace {

using namespace ui_server;

// Every Cookie line is searched and a later match overrides an earlier one; spaces and tabs around
// names and values are dropped, so the row with a lone tab yields an empty value rather than none.
TEST(Cookies, ValueTable) {
  using Lines = std::vector<std::string_view>;
  struct Row {
    Lines lines;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {{}, std::nullopt},
      {{"tarsio-client=abc"}, "abc"},
      {{" a=1 ;  tarsio-client = abc ; b=2"}, "abc"},
      {{"tarsio-client=a=b"}, "a=b"},                            // split at the first "="
      {{"tarsio-client=one", "x=1; tarsio-client=two"}, "two"},  // every line, the last counts
      {{"tarsio-client"}, std::nullopt},                         // no "=": skipped
      {{"Tarsio-Client=abc"}, std::nullopt},                     // names are case-sensitive
      {{"tarsio-clientx=abc"}, std::nullopt},
      {{";;tarsio-client=\t;"}, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(cookie_value(r.lines, "tarsio-client"), r.want);
}

TEST(Cookies, IssuedCookieIsHttpOnlyStrictAndSiteWide) {
  // Path=/ sends the cookie with every path; HttpOnly keeps it from scripts and SameSite=Strict
  // from cross-site requests.
  EXPECT_EQ(client_cookie("tarsio-client", "a.b.c"), "tarsio-client=a.b.c; Path=/; HttpOnly; SameSite=Strict");
}

TEST(Accept, VerdictTable) {
  using V = AcceptVerdict;
  struct Row {
    std::vector<std::string_view> lines;
    V want;
  };
  const Row rows[] = {
      {{}, V::Unusable},
      {{""}, V::Unusable},
      {{"text/event-stream"}, V::EventStream},
      {{"TEXT/Event-Stream; charset=utf-8"}, V::EventStream},
      {{"*/*"}, V::Other},
      {{"text/html, text/event-stream"}, V::Other},  // the first of equals wins
      {{"text/html;q=0.5, text/event-stream"}, V::EventStream},
      {{"text/html;q=0.9", "text/event-stream;q=0.91"}, V::EventStream},
      {{"text/event-stream;q=0, */*;q=0.1"}, V::Other},
      {{"text/event-stream;q=0"}, V::Other},  // nothing counts
      {{"text/event-stream;q=1.0;ext=\"a,b\", text/html"}, V::EventStream},
      {{" , text/event-stream ,"}, V::EventStream},  // empty list elements
      {{"text"}, V::Unusable},
      {{"text/"}, V::Unusable},
      {{"text/event-stream;q=2"}, V::Unusable},
      {{"text/event-stream;q=0.1234"}, V::Unusable},
      {{"text/event-stream;q"}, V::Unusable},
      {{"text/event-stream;x=\"open"}, V::Unusable},
      {{"text/event-stream text/html"}, V::Unusable},
      {{"text/event-stream", "bad"}, V::Unusable},
  };
  for (const auto& r : rows) {
    std::string shown;
    for (auto l : r.lines) shown += std::string(l) + " | ";
    EXPECT_EQ(classify_accept(r.lines), r.want) << shown;
  }
}

// Accepted are localhost in any case, any 127.x address, and [::1] or its IPv4-mapped form, each
// with the listening port. A missing Host passes, and a name without a port passes only when the
// port is 80. The port must be plain digits in range, and IPv6 needs its brackets.
TEST(HostCheck, LoopbackNamesWithTheListeningPort) {
  struct Row {
    std::optional<std::string_view> host;
    uint16_t port;
    bool ok;
  };
  const Row rows[] = {
      {"127.0.0.1:3440", 3440, true},
      {"127.1.2.3:3440", 3440, true},
      {"localhost:3440", 3440, true},
      {"LocalHost:3440", 3440, true},
      {"[::1]:3440", 3440, true},
      {"[::ffff:127.0.0.1]:3440", 3440, true},
      {std::nullopt, 3440, true},
      {"localhost", 80, true},
      {"localhost", 3440, false},  // the port must be named
      {"127.0.0.1:3441", 3440, false},
      {"evil.example:3440", 3440, false},  // a rebound name
      {"localhost.evil.example:3440", 3440, false},
      {"10.0.0.1:3440", 3440, false},
      {"::1:3440", 3440, false},
      {"[::1]3440", 3440, false},
      {"[::1", 3440, false},
      {"127.0.0.1:", 3440, false},
      {"127.0.0.1:99999", 3440, false},
      {"127.0.0.1:+3440", 3440, false},
      {"", 3440, false},
  };
  for (const auto& r : rows) EXPECT_EQ(host_is_loopback(r.host, r.port), r.ok) << r.host.value_or("(none)");
}

// Routing takes the path of an absolute-form target and its authority as
// the host; the Host header must come exactly once (HTTP/1.0 may omit it).
TEST(RequestRoute, TargetFormsAndHostLines) {
  using Lines = std::vector<std::string_view>;
  const Lines one{"127.0.0.1:3440"};
  // An empty path marks a row whose route is refused; host is what the loopback check later
  // receives.
  struct Row {
    std::string_view target;
    Lines hosts;
    unsigned version;
    std::string_view path;  // empty: refused
    std::optional<std::string_view> host;
  };
  const Row rows[] = {
      {"/index.html", one, 11, "/index.html", "127.0.0.1:3440"},
      {"/tarsio-events?x=1", one, 11, "/tarsio-events", "127.0.0.1:3440"},
      {"http://127.0.0.1:3440/index.html", one, 11, "/index.html", "127.0.0.1:3440"},
      {"http://127.0.0.1:3440/index.html?v=2", one, 11, "/index.html", "127.0.0.1:3440"},
      {"HTTP://localhost:3440/tarsio-events/cam1", one, 11, "/tarsio-events/cam1", "localhost:3440"},
      {"http://127.0.0.1:3440", one, 11, "/", "127.0.0.1:3440"},  // no path: "/"
      {"http://127.0.0.1:3440?x", one, 11, "/", "127.0.0.1:3440"},
      {"http://evil.example:3440/", one, 11, "/", "evil.example:3440"},  // the authority, not Host
      {"http://[::1]:3440/x", {"evil.example"}, 11, "/x", "[::1]:3440"},
      {"http://127.0.0.1:3440/static/../index.html", one, 11, "/static/../index.html", "127.0.0.1:3440"},
      {"http://127.0.0.1:3440/index.html", {}, 10, "/index.html", "127.0.0.1:3440"},
      {"https://127.0.0.1:3440/index.html", one, 11, "https://127.0.0.1:3440/index.html", "127.0.0.1:3440"},
      {"http:/index.html", one, 11, "http:/index.html", "127.0.0.1:3440"},  // no authority: no absolute form
      {"*", one, 11, "*", "127.0.0.1:3440"},
      {"/", {}, 10, "/", std::nullopt},
      {"/", {}, 11, "", std::nullopt},                                    // HTTP/1.1 needs a Host
      {"/", {"127.0.0.1:3440", "127.0.0.1:3440"}, 11, "", std::nullopt},  // two Host lines
      {"/", {"127.0.0.1:3440", "evil.example"}, 10, "", std::nullopt},
      {"http://127.0.0.1:3440/", {}, 11, "", std::nullopt},  // still needs a Host
      {"http:///index.html", one, 11, "", std::nullopt},     // empty host
      {"http://:3440/index.html", one, 11, "", std::nullopt},
      {"http://user@127.0.0.1:3440/", one, 11, "", std::nullopt},
  };
  // A refused row only checks that routing fails; an accepted one must succeed, with its error
  // shown if not, before its path and host are compared.
  for (const auto& r : rows) {
    auto route = route_request(r.target, r.hosts, r.version);
    SCOPED_TRACE(std::string(r.target) + " hosts " + std::to_string(r.hosts.size()) + " version " +
                 std::to_string(r.version));
    if (r.path.empty()) {
      EXPECT_FALSE(route.ok());
      continue;
    }
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_EQ(route->path, r.path);
    EXPECT_EQ(route->host, r.host);
  }
}

// Scheme and host are compared without case and without resolving names: localhost does not match
// 127.0.0.1. A null Origin, a missing host, or an empty one never match.
TEST(OriginCheck, OriginMustNameTheHost) {
  EXPECT_TRUE(origin_matches_host("http://127.0.0.1:3440", "127.0.0.1:3440"));
  EXPECT_TRUE(origin_matches_host("HTTP://LocalHost:3440", "localhost:3440"));
  EXPECT_FALSE(origin_matches_host("http://evil.example", "127.0.0.1:3440"));
  EXPECT_FALSE(origin_matches_host("http://localhost:3440", "127.0.0.1:3440"));
  EXPECT_FALSE(origin_matches_host("null", "127.0.0.1:3440"));
  EXPECT_FALSE(origin_matches_host("http://127.0.0.1:3440", std::nullopt));
  EXPECT_FALSE(origin_matches_host("http://", ""));
}

// The media type is compared without case and with surrounding spaces trimmed, and parameters
// after ';' are ignored. A longer type such as application/jsonx, or no header at all, does not
// count.
TEST(ContentType, OnlyJsonCounts) {
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("Application/JSON;charset=UTF-8"));
  EXPECT_TRUE(is_json_content_type(" application/json ; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type(std::nullopt));
  EXPECT_FALSE(is_json_content_type("text/plain"));
  EXPECT_FALSE(is_json_content_type("application/x-www-form-urlencoded"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
}

}  // namespace
