/*
 * Answers each parsed request of the UI server. UiHttpService::call routes by target and Host,
 * refuses a non-loopback host on a loopback listener, reads the client key from the cookie token,
 * then sends POST /callback to Shared::callback, GETs under events_prefix to event_stream and
 * other GETs to file. All state lives in one Shared object: config, the token secret under a
 * mutex, the connection-id counter, the sender for opened event streams and the callback
 * listeners. create builds the service together with the Receiver of EventStreamOpened messages,
 * and a client without a valid token gets a new random key and a Set-Cookie.
 */
#include <utility>  // before any Boost.Asio header

#include "ui-server/ui_http_service.h"

#include <atomic>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <mutex>
#include <vector>

#include "beast_text.h"
#include "common/asio_channel.h"
#include "common/debug_text.h"
#include "common/log.h"
#include "common/log_quote.h"
#include "log_target.h"
#include "request_trace.h"
#include "ui-server/http_rules.h"
#include "ui-server/token.h"

namespace ui_server {
namespace http = boost::beast::http;

namespace {
constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

// All values of a repeated field, in order; the views point into req and stay valid only while req
// is alive and unchanged.
std::vector<std::string_view> header_values(const HttpRequest& req, http::field f) {
  std::vector<std::string_view> v;
  auto [b, e] = req.equal_range(f);
  for (auto it = b; it != e; ++it) v.push_back(to_std(it->value()));
  return v;
}

// Only the first occurrence of the field is returned.
std::optional<std::string_view> header(const HttpRequest& req, http::field f) {
  auto it = req.find(f);
  if (it == req.end()) return std::nullopt;
  return to_std(it->value());
}

// An empty answer echoing the request's version; Content-Type is set only when one is given.
UiResponse answer(const HttpRequest& req, http::status status, std::string_view content_type = {}) {
  UiResponse r;
  r.message.version(req.version());
  r.message.result(status);
  if (!content_type.empty()) r.message.set(http::field::content_type, to_beast(content_type));
  return r;
}

}  // namespace

struct UiHttpService::Shared {
  UiServiceConfig config;
  // Kept behind a shared_ptr and handed to handle_callback_body on each callback.
  std::shared_ptr<CallbackListeners> callback_listeners = std::make_shared<CallbackListeners>();
  // Atomic so that concurrent event streams get distinct ids; counting starts at 0.
  std::atomic<ConnectionId> next_connection_id{0};
  // Held around each encode or decode of a token with jwt_key, and released before logging or
  // building the cookie.
  std::mutex jwt_lock;
  std::string jwt_key;
  q2::Sender<EventStreamOpened> event_stream_sender;
  std::string events_prefix;

  std::optional<ClientKey> client_key(const HttpRequest& req);
  boost::asio::awaitable<UiResponse> callback(HttpRequest req, std::optional<ClientKey> key,
                                              std::optional<std::string> host);
  boost::asio::awaitable<UiResponse> event_stream(const HttpRequest& req, std::string path, ClientKey key);
  UiResponse file(const HttpRequest& req, std::string_view path) const;
};

std::pair<UiHttpService, q2::Receiver<EventStreamOpened>> UiHttpService::create(UiServiceConfig config,
                                                                                std::string_view secret,
                                                                                size_t capacity,
                                                                                std::string events_prefix) {
  // Bounded: capacity limits how many EventStreamOpened messages can wait unread.
  auto [tx, rx] = q2::make_bounded<EventStreamOpened>(capacity);
  auto s = std::make_shared<Shared>();
  s->config = std::move(config);
  s->jwt_key.assign(secret);
  s->event_stream_sender = std::move(tx);
  s->events_prefix = std::move(events_prefix);
  return {UiHttpService(std::move(s)), std::move(rx)};
}

q2::Receiver<BrowserCallback> UiHttpService::add_callback_listener(size_t capacity) {
  return s_->callback_listeners->add_listener(capacity);
}

const UiServiceConfig& UiHttpService::config() const { return s_->config; }
const std::string& UiHttpService::events_prefix() const { return s_->events_prefix; }

std::optional<ClientKey> UiHttpService::Shared::client_key(const HttpRequest& req) {
  // All Cookie headers are searched for the configured cookie name.
  auto token = cookie_value(header_values(req, http::field::cookie), config.cookie_name);
  if (!token) return std::nullopt;
  std::unique_lock lk(jwt_lock);
  auto claims = decode_client_token(*token, jwt_key);
  lk.unlock();
  // Any decode failure, bad signature, expiry or malformed text alike, yields no key and a
  // warning, so call then issues a new key and cookie.
  if (claims.ok()) return claims->key;
  Q2_WARN(kTarget, "client passed token {}, resulting in error: {}", q2::log_quote(*token), claims.error().debug());
  return std::nullopt;
}

// GCC 12 mistakes Asio's recycled coroutine frames for a new/delete mismatch
// in this coroutine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
boost::asio::awaitable<UiResponse> UiHttpService::call(HttpRequest req, RequestOrigin origin) const {
  Shared& s = *s_;
  // route_request gets every Host value, so it can judge duplicates itself.
  auto route = route_request(to_std(req.target()), header_values(req, http::field::host), req.version());
  if (!route.ok()) {
    Q2_WARN(kTarget, "refusing request for {}: {}", q2::log_quote(to_std(req.target())), route.error());
    // A routing failure answers 400 with no body.
    co_return answer(req, http::status::bad_request);
  }
  const std::optional<std::string_view> host = route->host;
  // A page on another site must not reach a loopback server through a host
  // name that resolves to loopback (DNS rebinding).
  if (origin.listener.address().is_loopback() && !host_is_loopback(host, origin.listener.port())) {
    Q2_WARN(kTarget, "refusing request for host {}: the server listens on a loopback address",
            q2::log_quote(host.value_or("")));
    // 421, so a browser that reached the server through a rebinding name gets no page.
    co_return answer(req, http::status::misdirected_request);
  }

  // Read before the callback branch: a callback without a valid token gets 400 and no new cookie.
  std::optional<ClientKey> key = s.client_key(req);
  Q2_TRACE(kTarget, "got request from key {}: {}", q2::debug_option(key, [](const ClientKey& k) { return k.debug(); }),
           request_debug(req, origin.remote));

  std::string path(route->path);
  // Callbacks return at once and never carry a Set-Cookie.
  if (req.method() == http::verb::post && path == "/callback") {
    std::optional<std::string> callback_host(host);  // `host` points into `req`, which moves on
    co_return co_await s.callback(std::move(req), key, std::move(callback_host));
  }

  std::optional<std::string> set_cookie;
  if (!key) {
    key = ClientKey::new_random();
    std::unique_lock lk(s.jwt_lock);
    std::string token = encode_client_token(*key, s.jwt_key);
    lk.unlock();
    set_cookie = client_cookie(s.config.cookie_name, token);
  }

  UiResponse r;
  // Methods other than GET, and POST to any other path, get 404, still with the cookie when a key
  // was issued.
  if (req.method() != http::verb::get) {
    r = answer(req, http::status::not_found);
  } else {
    // Only the root is rewritten, and before the prefix test.
    if (path == "/") path = "/index.html";
    if (path.starts_with(s.events_prefix))
      r = co_await s.event_stream(req, std::move(path), *key);
    else
      r = s.file(req, path);
  }
  // The cookie goes on every response built below, 404, event stream or file alike.
  if (set_cookie) r.message.set(http::field::set_cookie, *set_cookie);
  co_return r;
}
#pragma GCC diagnostic pop

boost::asio::awaitable<UiResponse> UiHttpService::Shared::callback(HttpRequest req, std::optional<ClientKey> key,
                                                                   std::optional<std::string> host) {
  if (!key) {
    Q2_ERROR(kTarget, "no client key in callback");
    co_return answer(req, http::status::bad_request, kTextPlain);
  }
  // Only a script of the page itself can send JSON with a matching Origin:
  // a plain cross-site form can do neither.
  auto content_type = header(req, http::field::content_type);
  // The Content-Type check comes first, and a request without Content-Type is refused as well.
  if (!is_json_content_type(content_type)) {
    Q2_ERROR(kTarget, "callback refused: Content-Type {} is not JSON",
             content_type ? q2::log_quote(*content_type) : std::string("none"));
    co_return answer(req, http::status::bad_request, kTextPlain);
  }
  // A missing Origin is let through; only a present one that does not match the Host gives 403.
  if (auto origin = header(req, http::field::origin)) {
    if (!origin_matches_host(*origin, host)) {
      Q2_ERROR(kTarget, "callback refused: Origin {} does not match Host {}", q2::log_quote(*origin),
               q2::log_quote(host.value_or("")));
      co_return answer(req, http::status::forbidden, kTextPlain);
    }
  }
  // The body is moved out of req; answer then reads only its version.
  auto outcome = co_await handle_callback_body(std::move(req.body()), *key, callback_listeners);
  // Any outcome other than Delivered answers 400.
  co_return answer(req, outcome == CallbackOutcome::Delivered ? http::status::ok : http::status::bad_request,
                   kTextPlain);
}

boost::asio::awaitable<UiResponse> UiHttpService::Shared::event_stream(const HttpRequest& req, std::string path,
                                                                       ClientKey key) {
  // Every Accept header value is judged together.
  switch (classify_accept(header_values(req, http::field::accept))) {
    case AcceptVerdict::Unusable: {
      auto accept = header(req, http::field::accept);
      Q2_ERROR(kTarget, "event stream request for {} without a usable Accept header: {}", q2::log_quote(path),
               accept ? q2::log_quote(*accept) : std::string("none"));
      co_return answer(req, http::status::bad_request);
    }
    // A request that does not ask for an event stream still gets one; it is only logged.
    case AcceptVerdict::Other:
      Q2_WARN(kTarget, "HTTP GET for \"{}\" does not list text/event-stream in accepted header", events_prefix);
      break;
    case AcceptVerdict::EventStream:
      break;
  }
  // fetch_add returns the previous value, so the first stream gets id 0.
  ConnectionId id = next_connection_id.fetch_add(1);
  // chunk_tx travels to the consumer inside the message, while chunk_rx goes out with the
  // response.
  auto [chunk_tx, chunk_rx] = make_event_stream_queue(config.channel_size);
  // Our own handle: the hand-over waits on the loop, never blocks it.
  q2::Sender<EventStreamOpened> handle = event_stream_sender;
  // Named, not a temporary inside the co_await expression: GCC 12 destroys
  // such aggregate temporaries twice.
  EventStreamOpened message{std::move(chunk_tx), key, id, std::move(path)};
  // async_send waits while the channel is full; a false result is only logged, and the 200
  // response with its chunk receiver still goes out.
  bool accepted = co_await handle.async_send(std::move(message), boost::asio::use_awaitable);
  if (!accepted) Q2_ERROR(kTarget, "failed to send new connection info: SendError(\"...\")");
  UiResponse r = answer(req, http::status::ok, "text/event-stream");
  r.event_stream = std::move(chunk_rx);
  co_return r;
}

// No asset key for the path, or no asset table, gives 404 like a missing asset.
UiResponse UiHttpService::Shared::file(const HttpRequest& req, std::string_view path) const {
  std::optional<std::string> content;
  if (auto key = asset_key_for_path(config.asset_path_prefix, path); key && config.asset_table)
    content = config.asset_table->content(*key);
  if (!content) return answer(req, http::status::not_found);
  UiResponse r = answer(req, http::status::ok);
  r.message.body() = std::move(*content);
  // The length is set from the body just stored, e.g. 1200 bytes of index.html give Content-Length
  // 1200.
  r.message.content_length(r.message.body().size());
  return r;
}

}  // namespace ui_server
