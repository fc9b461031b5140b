/*
 * Tests decoding of the version server's JSON answer, the notice for a newer version, the disable
 * switch, URL parsing and start-up when disabled. A response decodes from an object with exactly
 * one "available" string and one "message" string, or from a two-element array.
 * handle_version_response sends a notice through the sink only for a version of higher precedence
 * than the newest seen so far. That version then also replaces the one in the user agent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version-check/version_check.h"
#include "version-check/version_check_https.h"

namespace {

using version_check::decode_version_response;
using version_check::NewestVersion;
using version_check::RunningProgram;
using version_check::SemVer;

// The program as it presents itself: its name and a version with a build
// revision, as the program's own.
RunningProgram program() { return {"quillet2-pylon", SemVer::parse("0.1.11+" + std::string(40, 'a')).value()}; }

TEST(VersionResponse, AcceptedForms) {
  struct Row {
    const char* body;
    const char* available;
    const char* message;
  };
  // The array form maps its elements to available and message in that order; unknown keys and
  // surrounding whitespace are ignored.
  const Row rows[] = {
      {R"({"available":"1.2.3","message":"hi"})", "1.2.3", "hi"},
      {R"( {"message":"m","available":"0.1.12-rc.1+b.7","extra":[1,2]} )", "0.1.12-rc.1+b.7", "m"},
      {R"(["2.0.0","two"])", "2.0.0", "two"},
      {"\n{\"available\":\"1.0.0\",\"message\":\"\"}\n", "1.0.0", ""},
  };
  for (const auto& r : rows) {
    auto v = decode_version_response(r.body);
    ASSERT_TRUE(v.ok()) << r.body << ": " << v.error().message;
    EXPECT_EQ(v->available.text(), r.available);
    EXPECT_EQ(v->message, r.message);
  }
}

TEST(VersionResponse, RefusedForms) {
  // Refused: empty or non-JSON text, a missing or repeated field, wrong types, a version that is
  // not strict SemVer, trailing text after the value, an array of the wrong length, and values
  // that are not containers.
  const char* bodies[] = {
      "",
      "plain text",
      R"({"available":"1.2.3"})",
      R"({"message":"m"})",
      R"({"available":"1.2.3","message":"m","available":"9.0.0"})",
      R"({"available":"1.2.3","message":"m","message":"n"})",
      R"({"available":1,"message":"m"})",
      R"({"available":"1.2.3","message":null})",
      R"({"available":"1.2","message":"m"})",
      R"({"available":"v1.2.3","message":"m"})",
      R"({"available":"1.2.3","message":"m"} x)",
      R"({"available":"1.2.3","message":"m"}{})",
      R"(["1.2.3"])",
      R"(["1.2.3","m","x"])",
      R"("1.2.3")",
      "null",
  };
  for (const char* b : bodies) EXPECT_FALSE(decode_version_response(b).ok()) << b;
  // The error names the missing field inside backquotes.
  EXPECT_EQ(decode_version_response(R"({"available":"1.2.3"})").error().message, "missing field `message`");
}

// Collects one line per notice; the sink captures this, so a Printed must outlive every sink it
// hands out.
struct Printed {
  std::vector<std::string> lines;
  version_check::NoticeSink sink() {
    return [this](std::string_view s) { lines.emplace_back(s); };
  }
};

// The message is pasted into the JSON unescaped, so callers must pass text that needs no JSON
// escaping.
std::string body_for(const std::string& version, const std::string& message = "Get it.") {
  return R"({"available":")" + version + R"(","message":")" + message + R"("})";
}

TEST(VersionResponse, NoticeOnlyForStrictlyNewer) {
  NewestVersion newest(program());
  Printed out;
  const std::string running = program().version.text();
  // plain is the running version without its build metadata, e.g. "0.1.11" from "0.1.11+aaa…".
  const std::string plain = running.substr(0, running.find('+'));
  // Equal (with or without other build metadata), older, pre-release of the
  // running numbers, and bodies that do not decode: nothing.
  for (std::string v : {plain, plain + "+other", std::string("0.1.10"), plain + "-rc.1", std::string("0.0.99")})
    version_check::handle_version_response(body_for(v), newest, out.sink());
  version_check::handle_version_response("not json", newest, out.sink());
  EXPECT_TRUE(out.lines.empty());
  // Nothing has been accepted yet, so the user agent still carries the running version with its
  // build metadata.
  EXPECT_EQ(newest.user_agent(), "quillet2-pylon/" + running);

  version_check::handle_version_response(body_for("0.2.0"), newest, out.sink());
  version_check::handle_version_response(body_for("0.2.0"), newest, out.sink());  // announced once
  // The repeated 0.2.0 is not newer than the stored version and 0.1.99 is lower, so only the first
  // 0.2.0 produces a line.
  version_check::handle_version_response(body_for("0.1.99"), newest, out.sink());
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "New version of quillet2-pylon is available: 0.2.0. Get it.\n");
  EXPECT_EQ(newest.user_agent(), "quillet2-pylon/0.2.0");
}

TEST(VersionResponse, ServerMessageControlCharactersEscaped) {
  auto r = decode_version_response(R"({"available":"9.0.0","message":"a\u001b[2Jb\nc\rd"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(version_check::version_notice("quillet2-pylon", *r),
            "New version of quillet2-pylon is available: 9.0.0. a\\u{1b}[2Jb\\nc\\rd\n");
}

TEST(VersionCheck, DisableSwitch) {
  // Only an unset variable or exactly "0" keeps the check on; any other text, including padded or
  // doubled zeros, turns it off.
  EXPECT_TRUE(version_check::version_check_enabled(nullptr));
  EXPECT_TRUE(version_check::version_check_enabled("0"));
  for (const char* off : {"1", "false", "", " 0", "00", "0 "})
    EXPECT_FALSE(version_check::version_check_enabled(off)) << off;
}

TEST(VersionCheck, ServerUrl) {
  struct Row {
    const char* url;
    const char* host;
    const char* port;
    const char* base;
  };
  // Accepted forms: the scheme in any case, default port 443, a trailing slash trimmed from the
  // base path, and an IPv6 literal stored in host without brackets.
  const Row ok[] = {
      {"https://example.org", "example.org", "443", ""},   {"HTTPS://example.org/", "example.org", "443", ""},
      {"https://localhost:8443", "localhost", "8443", ""}, {"https://127.0.0.1:9/api/v1/", "127.0.0.1", "9", "/api/v1"},
      {"https://[::1]:4430/x", "::1", "4430", "/x"},
  };
  for (const auto& r : ok) {
    auto u = version_check::VersionCheckUrl::parse(r.url);
    ASSERT_TRUE(u.ok()) << r.url << ": " << u.error().message;
    EXPECT_EQ(u->host, r.host);
    EXPECT_EQ(u->port, r.port);
    EXPECT_EQ(u->base_path, r.base);
  }
  // Refused: a wrong or missing scheme, an empty host, a blank or user info in the host, a port of
  // 0, above 65535 or not numeric, a query, a fragment, unclosed or non-address brackets, and a
  // blank in the path.
  for (const char* bad :
       {"http://example.org", "example.org", "https://", "https://:443", "https://a b", "https://user@example.org",
        "https://example.org:0", "https://example.org:65536", "https://example.org:x", "https://example.org/?q=1",
        "https://example.org/#f", "https://[::1", "https://[nothex]", "https://example.org/a b"}) {
    EXPECT_FALSE(version_check::VersionCheckUrl::parse(bad).ok()) << bad;
  }
}

TEST(VersionCheck, DisabledStartsNothing) {
  // CTest runs every test with DISABLE_VERSION_CHECK=1.
  ::setenv("DISABLE_VERSION_CHECK", "1", 1);
  // poll returning 0 shows that no handler was queued, so nothing was started.
  boost::asio::io_context ioc;
  auto started = version_check::start_version_check(ioc, program());
  ASSERT_TRUE(started.ok());
  // ok() with a false value means the check is disabled, not that starting it failed.
  EXPECT_FALSE(*started);
  EXPECT_EQ(ioc.poll(), 0u);
}

}  // namespace
