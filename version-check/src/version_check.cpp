/*
 * Decodes the server's answer, keeps the newest version the run knows of, writes the notice, and
 * runs the two check tasks. start_version_check builds one HTTPS client and one NewestVersion and
 * spawns both tasks on the context. The tasks share the NewestVersion through shared_ptr, and its
 * mutex makes compare, notice and update one step, so a version announced by one task is not
 * announced again by the other.
 */
#include "version-check/version_check.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstdlib>

#include "common/debug_text.h"
#include "common/json_read.h"
#include "common/log.h"
#include "version-check/version_check_https.h"

namespace version_check {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

q2::Unexpected<VersionResponseError> response_error(std::string text) {
  return q2::Err(VersionResponseError{std::move(text)});
}

// Both values must be strings and the first must parse as a semantic version; the parser's own
// message becomes the error.
q2::Result<VersionResponse, VersionResponseError> from_strings(const nlohmann::json& available,
                                                               const nlohmann::json& message) {
  if (!available.is_string()) return response_error(q2::json_invalid_type(available, "a string"));
  if (!message.is_string()) return response_error(q2::json_invalid_type(message, "a string"));
  auto v = SemVer::parse(available.get_ref<const std::string&>());
  if (!v.ok()) return response_error(v.error().message);
  return VersionResponse{std::move(v).value(), message.get<std::string>()};
}

}  // namespace

q2::Result<VersionResponse, VersionResponseError> decode_version_response(std::string_view body) {
  auto parsed = q2::read_json(body, {"available", "message"});
  if (!parsed.ok()) return response_error(parsed.error().display());
  const nlohmann::json& j = *parsed;
  // In the object form both keys must be present; no other key is looked at here.
  if (j.is_object()) {
    auto a = j.find("available");
    if (a == j.end()) return response_error("missing field `available`");
    auto m = j.find("message");
    if (m == j.end()) return response_error("missing field `message`");
    return from_strings(*a, *m);
  }
  // In the array form there must be exactly two elements, the version first; any other JSON type
  // is refused below.
  if (j.is_array()) {
    if (j.size() != 2) return response_error("invalid length " + std::to_string(j.size()) + ", expected 2 elements");
    return from_strings(j[0], j[1]);
  }
  return response_error(q2::json_invalid_type(j, "struct VersionResponse"));
}

void print_to_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once so the notice shows even when standard output is a pipe or file and fully
  // buffered.
  std::fflush(stdout);
}

SemVer NewestVersion::get() const {
  std::lock_guard lk(m_);
  return v_;
}

std::string NewestVersion::user_agent() const {
  std::lock_guard lk(m_);
  return name_ + "/" + v_.text();
}

bool NewestVersion::announce_if_newer(const VersionResponse& r, const NoticeSink& sink) {
  std::lock_guard lk(m_);
  // Equal precedence is not newer, so an answer repeating the held version, even with other build
  // metadata, prints nothing. For example, holding 0.1.11, an answer of 0.1.12 prints and is kept,
  // and a second 0.1.12 is then dropped.
  if (compare_precedence(r.available, v_) <= 0) return false;
  sink(version_notice(name_, r));
  v_ = r.available;
  return true;
}

std::string version_notice(std::string_view program_name, const VersionResponse& r) {
  return "New version of " + std::string(program_name) + " is available: " + r.available.text() + ". " +
         q2::escape_for_log(r.message) + "\n";
}

void handle_version_response(std::string_view body, NewestVersion& newest, const NoticeSink& sink) {
  auto r = decode_version_response(body);
  if (r.ok()) newest.announce_if_newer(*r, sink);
}

bool version_check_enabled(const char* disable_value) {
  return disable_value == nullptr || std::string_view(disable_value) == "0";
}

VersionRequest build_version_request(const HttpsClient&, const NewestVersion& newest) {
  // The client is not used. Once a newer version has been announced, later requests' User-Agent
  // names that version rather than the running one.
  return VersionRequest{"/" + newest.program_name(), newest.user_agent()};
}

asio::awaitable<void> immediate_version_check(std::shared_ptr<HttpsClient> client, VersionRequest request,
                                              std::shared_ptr<NewestVersion> newest, NoticeSink sink) {
  auto body = co_await client->get(std::move(request.target), std::move(request.user_agent));
  if (!body.ok()) {
    Q2_DEBUG("tarsio", "immediate version check error {}", body.error().message);
    co_return;
  }
  handle_version_response(*body, *newest, sink);
}

asio::awaitable<void> periodic_version_check(std::shared_ptr<HttpsClient> client, Clock::time_point first_tick,
                                             Clock::duration interval, std::shared_ptr<NewestVersion> newest,
                                             NoticeSink sink) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  Clock::time_point tick = first_tick;
  for (;;) {
    // An absolute deadline keeps the checks on a fixed grid from first_tick, so the time a check
    // takes does not push later ones back.
    timer.expires_at(tick);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      Q2_DEBUG("tarsio", "interval error {}", ec.message());
      co_return;
    }
    VersionRequest request = build_version_request(*client, *newest);
    auto body = co_await client->get(std::move(request.target), std::move(request.user_agent));
    if (!body.ok()) {
      Q2_DEBUG("tarsio", "interval error {}", body.error().message);
      co_return;
    }
    handle_version_response(*body, *newest, sink);
    // The next tick of the grid; ticks missed while a check was pending are
    // skipped rather than fired in a burst.
    const auto now = Clock::now();
    // Advances at least once, then past now. With a 30-minute interval, a tick at 0 and a check
    // ending at 65 minutes, the tick goes to 30 and 60, both past, and stops at 90. With a zero
    // interval the guard stops after one step, so the tick stays in the past and the next wait
    // completes at once.
    do tick += interval;
    while (tick <= now && interval > Clock::duration::zero());
  }
}

q2::Result<bool, VersionCheckError> start_version_check(asio::io_context& ioc, RunningProgram program,
                                                        VersionCheckOptions options) {
  // When disabled, returns Ok(false) with nothing created or spawned.
  if (!version_check_enabled(std::getenv("DISABLE_VERSION_CHECK"))) return false;
  const std::string url_text = version_check_url_text();
  auto url = VersionCheckUrl::parse(url_text);
  if (!url.ok())
    return q2::Err(
        VersionCheckError{"version check server URL " + q2::debug_str(url_text) + ": " + url.error().message});
  auto client = HttpsClient::create(ioc, std::move(url).value(), options.limits);
  if (!client.ok()) return q2::Err(VersionCheckError{"version check HTTPS client: " + client.error().message});
  auto newest = std::make_shared<NewestVersion>(std::move(program));
  // The first request is built now, from the running version. The sink is copied into this task
  // and only afterwards moved into the periodic one, so this statement must stay first.
  asio::co_spawn(ioc, immediate_version_check(*client, build_version_request(**client, *newest), newest, options.sink),
                 asio::detached);
  // The first periodic check comes one interval after start-up, not at once.
  asio::co_spawn(ioc,
                 periodic_version_check(*client, Clock::now() + options.interval, options.interval, newest,
                                        std::move(options.sink)),
                 asio::detached);
  // Nothing has run yet; the tasks start when the caller runs `ioc`.
  return true;
}

}  // namespace version_check
