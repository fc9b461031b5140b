#pragma once
// Asking the maker's server whether a newer release exists: once at start-up
// and then periodically. An answer naming a version newer than any known to
// the run prints one notice line on standard output; failures are debug
// log lines only and never touch the camera server.
//
//   auto started = version_check::start_version_check(ioc, {"quillet2-pylon", version});   // before ioc.run()
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "version-check/semver.h"
#include "version-check/version_check_https.h"

namespace version_check {

// The program that asks: its name (the request path, the User-Agent and the
// notice name it) and the version it runs.
struct RunningProgram {
  std::string name;
  SemVer version;
};

// The server's answer: {"available": "1.2.3", "message": "..."} (keys in any
// order, other keys ignored) or ["1.2.3", "..."].
struct VersionResponse {
  SemVer available;
  std::string message;
};

struct VersionResponseError {
  std::string message;
  const std::string& display() const { return message; }
};

// Strict: a missing or repeated key, a value of another type, text after the
// value or an invalid semantic version is refused.
q2::Result<VersionResponse, VersionResponseError> decode_version_response(std::string_view body);

// Where notices go (standard output in the program).
using NoticeSink = std::function<void(std::string_view)>;
void print_to_stdout(std::string_view text);

// The newest version known to the run, shared by both checks. It starts as
// the running version and only ever grows.
class NewestVersion {
 public:
  explicit NewestVersion(RunningProgram program) : name_(std::move(program.name)), v_(std::move(program.version)) {}
  const std::string& program_name() const { return name_; }
  SemVer get() const;
  // "quillet2-pylon/0.1.11+<revision>", from the version held now.
  std::string user_agent() const;
  // Under the lock: when `r.available` is strictly newer, writes the notice
  // to `sink` and keeps the version. True when it did.
  bool announce_if_newer(const VersionResponse& r, const NoticeSink& sink);

 private:
  const std::string name_;
  mutable std::mutex m_;
  SemVer v_;
};

// "New version of quillet2-pylon is available: 1.2.3. <message>\n"; control
// characters of the server's message are escaped, never written raw.
std::string version_notice(std::string_view program_name, const VersionResponse& r);

// Decodes an answer's body and announces a newer version. A body that does
// not decode is ignored without a word (the check still counts as done).
void handle_version_response(std::string_view body, NewestVersion& newest, const NoticeSink& sink);

// DISABLE_VERSION_CHECK: unset or exactly "0" leaves the check on; any other
// value, the empty text included, switches it off.
bool version_check_enabled(const char* disable_value);

// One request of a check: path and User-Agent, built anew for each check.
struct VersionRequest {
  std::string target;  // "/quillet2-pylon" under the server's base path
  std::string user_agent;
};
VersionRequest build_version_request(const HttpsClient& client, const NewestVersion& newest);

// The two tasks. Each answer's body goes to handle_version_response; a failed
// request is logged at debug level ("immediate version check error {}",
// "interval error {}"). The periodic task checks at first_tick, then every
// `interval` after that, one check at a time, and ends at its first failure.
boost::asio::awaitable<void> immediate_version_check(std::shared_ptr<HttpsClient> client, VersionRequest request,
                                                     std::shared_ptr<NewestVersion> newest, NoticeSink sink);
boost::asio::awaitable<void> periodic_version_check(std::shared_ptr<HttpsClient> client,
                                                    std::chrono::steady_clock::time_point first_tick,
                                                    std::chrono::steady_clock::duration interval,
                                                    std::shared_ptr<NewestVersion> newest, NoticeSink sink);

inline constexpr std::chrono::seconds kVersionCheckInterval{1800};

struct VersionCheckOptions {
  std::chrono::steady_clock::duration interval = kVersionCheckInterval;
  NoticeSink sink = print_to_stdout;
  HttpsLimits limits;
};

// An unusable server URL or TLS set-up.
struct VersionCheckError {
  std::string message;
  const std::string& display() const { return message; }
};

// The start-up steps: reads DISABLE_VERSION_CHECK; when the check is on,
// creates the HTTPS client for the server URL (the built-in one, or
// QUILLET2_VERSION_CHECK_URL), the newest version (at first `program`'s), the
// first request and both tasks on `ioc`. Returns whether the check is on.
q2::Result<bool, VersionCheckError> start_version_check(boost::asio::io_context& ioc, RunningProgram program,
                                                        VersionCheckOptions options = {});

}  // namespace version_check
