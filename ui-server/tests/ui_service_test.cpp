/*
 * Drives UiHttpService directly on a private io_context, with no socket in between. The fixture
 * builds the service through UiHttpService::create and keeps the EventStreamOpened receiver that
 * create returns; call() runs one request to its response with a fixed RequestOrigin. A
 * trace-level log capture lets each test check the service's log lines.
 */
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "common/asio_channel.h"
#include "common/log.h"
#include "ui-server/frontend_assets.h"
#include "ui-server/token.h"
#include "ui-server/ui_http_service.h"

namespace {

using namespace ui_server;
namespace http = boost::beast::http;
using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

constexpr std::string_view kServiceSecret = "service-test-secret";

// The service called directly, on a loop of its own.
class Service : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  // Members are built in declaration order, and make() move-assigns into this receiver while
  // `service` is being initialised, so declaring it after `service` would assign to an object not
  // yet constructed.
  q2::Receiver<EventStreamOpened> opened;  // before `service`, which fills it
  UiHttpService service;
  q2::log::Capture capture{"pavo_backend=trace"};
  RequestOrigin origin{{make_address("127.0.0.1"), 50000}, {make_address("127.0.0.1"), 3440}};

  Service() : service(make()) {}
  UiHttpService make() {
    UiServiceConfig config{std::string(kFrontendAssetPrefix), &frontend_asset_table(), 10, "tarsio-client"};
    // "/tarsio-events" is the event-stream path; the tests show it matches by prefix, so
    // "/tarsio-events/cam1" and even "/tarsio-eventsX" open streams too.
    auto [s, rx] = UiHttpService::create(config, kServiceSecret, 10, "/tarsio-events");
    opened = std::move(rx);
    return s;
  }

  static HttpRequest request(http::verb method, std::string target,
                             std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
    // Every request gets HTTP/1.1 and a Host equal to the listener's address, so the host checks
    // pass unless a test changes it. Headers are inserted rather than set, so a row may repeat a
    // field.
    HttpRequest req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:3440");
    for (auto& [k, v] : headers) req.insert(k, v);
    req.body() = std::move(body);
    return req;
  }

  UiResponse call(HttpRequest req) {
    std::optional<UiResponse> out;
    // An exception from the service is rethrown inside the completion handler and so escapes from
    // io.run() below, failing the test rather than being dropped.
    boost::asio::co_spawn(io, service.call(std::move(req), origin), [&](std::exception_ptr e, UiResponse r) {
      if (e) std::rethrow_exception(e);
      out = std::move(r);
    });
    // restart() is needed because the previous run() left the context stopped; run() returns once
    // the spawned call has no work left.
    io.restart();
    io.run();
    EXPECT_TRUE(out);
    return out ? std::move(*out) : UiResponse{};
  }

  // Each call mints a cookie for a new random key, so a test that needs one client across requests
  // keeps a single result. The prefix "tarsio-client=" is 14 characters, which is why tests take
  // substr(14) to get the bare token.
  std::string cookie() { return "tarsio-client=" + encode_client_token(ClientKey::new_random(), kServiceSecret); }

  static std::string header(const UiResponse& r, http::field f) {
    auto it = r.message.find(f);
    return it == r.message.end() ? "<none>" : std::string(it->value());
  }
};

// Each row checks status, Content-Type and whether Set-Cookie was sent. A cookie is issued only
// when the request carried none, except on the refused callback post. A "..", a HEAD, and any
// method other than GET on a file all give 404.
TEST_F(Service, RouteTable) {
  const auto known = cookie();
  struct Row {
    http::verb method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string content_type;
    bool cookie_issued;
  };
  const Row rows[] = {
      {http::verb::get, "/", {}, 200, "<none>", true},
      {http::verb::get, "/index.html?x=1", {{"Cookie", known}}, 200, "<none>", false},
      {http::verb::get, "/static/css/main.css", {}, 200, "<none>", true},
      {http::verb::get, "/static/../index.html", {}, 404, "<none>", true},
      {http::verb::get, "/missing", {{"Cookie", known}}, 404, "<none>", false},
      {http::verb::get, "*", {}, 404, "<none>", true},
      {http::verb::head, "/", {}, 404, "<none>", true},
      {http::verb::put, "/callback", {}, 404, "<none>", true},
      {http::verb::post, "/index.html", {}, 404, "<none>", true},
      {http::verb::post, "/callback", {{"Content-Type", "application/json"}}, 400, "text/plain; charset=utf-8", false},
      {http::verb::get, "/tarsio-events", {}, 400, "<none>", true},
      {http::verb::get,
       "/tarsio-events",
       {{"Accept", "text/event-stream"}, {"Cookie", known}},
       200,
       "text/event-stream",
       false},
  };
  for (const auto& r : rows) {
    auto res = call(request(r.method, r.target, r.headers));
    SCOPED_TRACE(std::string(http::to_string(r.method)) + " " + r.target);
    EXPECT_EQ(res.message.result_int(), r.status);
    EXPECT_EQ(header(res, http::field::content_type), r.content_type);
    EXPECT_EQ(header(res, http::field::set_cookie) != "<none>", r.cookie_issued);
  }
}

TEST_F(Service, FileAnswerCarriesLengthAndAWorkingCookie) {
  auto res = call(request(http::verb::get, "/"));
  EXPECT_EQ(res.message.body(), *frontend_asset_table().content("frontend/dist/index.html"));
  EXPECT_EQ(header(res, http::field::content_length), std::to_string(res.message.body().size()));
  std::string set_cookie = header(res, http::field::set_cookie);
  const std::string attrs = "; Path=/; HttpOnly; SameSite=Strict";
  ASSERT_EQ(set_cookie.rfind("tarsio-client=", 0), 0u);
  ASSERT_GT(set_cookie.size(), attrs.size());
  ASSERT_EQ(set_cookie.substr(set_cookie.size() - attrs.size()), attrs);
  // The token lies between the 14-character name prefix and the 35-character attribute suffix; a
  // 90-character header, for example, yields substr(14, 41).
  std::string token = set_cookie.substr(14, set_cookie.size() - 14 - attrs.size());
  EXPECT_TRUE(decode_client_token(token, kServiceSecret).ok());
  // The browser sends it back: no new cookie.
  auto again = call(request(http::verb::get, "/", {{"Cookie", "tarsio-client=" + token}}));
  EXPECT_EQ(header(again, http::field::set_cookie), "<none>");
}

TEST_F(Service, BadTokenIsLoggedAndReplaced) {
  // A malformed token still gets the page and a fresh cookie; the error text after the colon is
  // not checked.
  auto res = call(request(http::verb::get, "/", {{"Cookie", "tarsio-client=a.b"}}));
  EXPECT_NE(header(res, http::field::set_cookie), "<none>");
  EXPECT_TRUE(capture.contains("client passed token \"a.b\", resulting in error: "));
  // A callback whose cookie does not decode is refused with 400 rather than served under a new
  // key.
  auto cb =
      call(request(http::verb::post, "/callback", {{"Cookie", "tarsio-client=x"}, {"Content-Type", "application/json"}},
                   R"({"name":"n","args":null})"));
  EXPECT_EQ(cb.message.result_int(), 400u);
  EXPECT_TRUE(capture.contains("no client key in callback"));
}

// The trace line shows the request but never the cookie's value.
TEST_F(Service, TraceLineHidesTheCookie) {
  auto token = cookie();
  // The control byte in the target and the newline in a header check that both are escaped in the
  // trace line rather than written raw.
  call(request(http::verb::get, "/x\x01y", {{"Cookie", token}, {"X-Note", "a\nb"}}));
  std::string trace;
  for (auto& r : capture.records())
    if (r.level == q2::log::Level::Trace) trace = r.message;
  EXPECT_EQ(trace.rfind("got request from key Some(ClientKey(", 0), 0u) << trace;
  EXPECT_NE(trace.find("Request { method: GET, uri: \"/x\\u{1}y\", version: HTTP/1.1, remote_addr: 127.0.0.1:50000, "
                       "headers: {\"host\": \"127.0.0.1:3440\", \"cookie\": <redacted>, \"x-note\": \"a\\nb\"} }"),
            std::string::npos)
      << trace;
  // The bare token value, without the cookie name, must appear nowhere in the line.
  EXPECT_EQ(trace.find(token.substr(14)), std::string::npos);
}

TEST_F(Service, CallbackReachesTheListener) {
  auto rx = service.add_callback_listener(10);
  // The two-element array form is accepted as well as an object, and a Content-Type with a charset
  // parameter still counts as JSON.
  auto res = call(request(
      http::verb::post, "/callback",
      {{"Cookie", cookie()}, {"Content-Type", "application/json;charset=UTF-8"}, {"Origin", "http://127.0.0.1:3440"}},
      R"(["reset_background", null])"));
  EXPECT_EQ(res.message.result_int(), 200u);
  EXPECT_EQ(header(res, http::field::content_type), "text/plain; charset=utf-8");
  EXPECT_EQ(res.message.body(), "");
  auto cb = rx.try_recv();
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->name, "reset_background");
  auto bad =
      call(request(http::verb::post, "/callback", {{"Cookie", cookie()}, {"Content-Type", "application/json"}}, "{}"));
  EXPECT_EQ(bad.message.result_int(), 400u);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

// Cross-site requests cannot post callbacks: a form cannot send JSON, and a
// script of another origin is told apart by its Origin header.
TEST_F(Service, CallbackRefusals) {
  auto rx = service.add_callback_listener(10);
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string line;
  };
  const Row rows[] = {
      {{{"Content-Type", "text/plain"}}, 400, "callback refused: Content-Type \"text/plain\" is not JSON"},
      {{}, 400, "callback refused: Content-Type none is not JSON"},
      {{{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}},
       403,
       "callback refused: Origin \"http://evil.example\" does not match Host \"127.0.0.1:3440\""},
      {{{"Content-Type", "application/json"}, {"Origin", "null"}},
       403,
       "callback refused: Origin \"null\" does not match Host \"127.0.0.1:3440\""},
  };
  // Each row gets a fresh valid cookie, so the refusal comes from Content-Type or Origin rather
  // than from the client key. A missing Content-Type is refused like a wrong one, and the literal
  // Origin "null" counts as a mismatch.
  for (const auto& r : rows) {
    auto headers = r.headers;
    headers.emplace_back("Cookie", cookie());
    auto res = call(request(http::verb::post, "/callback", headers, R"({"name":"n","args":1})"));
    EXPECT_EQ(res.message.result_int(), r.status);
    EXPECT_EQ(header(res, http::field::content_type), "text/plain; charset=utf-8");
    EXPECT_TRUE(capture.contains(r.line)) << r.line;
  }
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST_F(Service, HostOtherThanLoopbackIsMisdirected) {
  auto req = request(http::verb::get, "/");
  req.set(http::field::host, "rebound.example:3440");
  // call() takes its request by value, so `req` is still whole for the second call below.
  auto res = call(req);
  EXPECT_EQ(res.message.result_int(), 421u);
  EXPECT_EQ(header(res, http::field::set_cookie), "<none>");
  EXPECT_TRUE(
      capture.contains("refusing request for host \"rebound.example:3440\": the server listens on a loopback address"));
  // Listening on every address, any Host is served.
  origin.listener = {make_address("0.0.0.0"), 3440};
  EXPECT_EQ(call(req).message.result_int(), 200u);
}

// An absolute-form target is routed on its path, and its authority stands
// for the Host header in the host checks; Host lines must still come once.
TEST_F(Service, AbsoluteFormTargetsAndHostLines) {
  auto rx = service.add_callback_listener(10);
  const auto known = cookie();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers json{{"Cookie", known}, {"Content-Type", "application/json"}};
  struct Row {
    http::verb method;
    std::string target;
    std::vector<std::string> hosts;  // replaces the usual one
    Headers headers;
    unsigned status;
  };
  const std::vector<std::string> usual{"127.0.0.1:3440"};
  // Here localhost counts as loopback, and an absolute target makes a foreign Host line harmless
  // but still needs exactly one Host line. Userinfo in the authority is refused. Origin is
  // compared with the target's authority as text, so localhost does not match 127.0.0.1.
  const Row rows[] = {
      {http::verb::get, "http://127.0.0.1:3440/index.html", usual, {}, 200},
      {http::verb::get, "http://localhost:3440/static/css/main.css?v=1", usual, {}, 200},
      {http::verb::get, "http://127.0.0.1:3440/missing", usual, {}, 404},
      {http::verb::get, "http://rebound.example:3440/index.html", usual, {}, 421},
      {http::verb::get, "http://127.0.0.1:3440/index.html", {"rebound.example:3440"}, {}, 200},
      {http::verb::get, "http://127.0.0.1:3440/index.html", {}, {}, 400},
      {http::verb::get, "http://user@127.0.0.1:3440/index.html", usual, {}, 400},
      {http::verb::get, "/index.html", {"127.0.0.1:3440", "127.0.0.1:3440"}, {}, 400},
      {http::verb::get, "/index.html", {"127.0.0.1:3440", "rebound.example:3440"}, {}, 400},
      {http::verb::get, "/index.html", {}, {}, 400},
      {http::verb::post,
       "http://127.0.0.1:3440/callback",
       {"rebound.example:3440"},
       {{"Cookie", known}, {"Content-Type", "application/json"}, {"Origin", "http://127.0.0.1:3440"}},
       200},
      {http::verb::post,
       "http://127.0.0.1:3440/callback",
       usual,
       {{"Cookie", known}, {"Content-Type", "application/json"}, {"Origin", "http://localhost:3440"}},
       403},
  };
  for (const auto& r : rows) {
    auto req = request(r.method, r.target, r.headers, R"({"name":"n","args":null})");
    // The default Host is dropped and the row's list is inserted in its place, giving zero, one or
    // two Host lines.
    req.erase(http::field::host);
    for (auto& h : r.hosts) req.insert(http::field::host, h);
    SCOPED_TRACE(r.target + " with " + std::to_string(r.hosts.size()) + " Host line(s)");
    auto res = call(std::move(req));
    EXPECT_EQ(res.message.result_int(), r.status);
    // Refusals for Host or target problems carry neither a cookie nor a body.
    if (r.status == 400) {
      EXPECT_EQ(header(res, http::field::set_cookie), "<none>");
      EXPECT_EQ(res.message.body(), "");
    }
  }
  EXPECT_TRUE(capture.contains("refusing request for \"/index.html\": more than one Host header"));
  EXPECT_TRUE(capture.contains("refusing request for \"/index.html\": no Host header"));
  // Exactly one callback got through: the post whose Origin matched the target's authority.
  EXPECT_TRUE(rx.try_recv());
  EXPECT_FALSE(rx.try_recv());

  // There is no cookie here, and the query is dropped from the path that is handed over.
  auto res =
      call(request(http::verb::get, "http://127.0.0.1:3440/tarsio-events/cam1?x=1", {{"Accept", "text/event-stream"}}));
  ASSERT_TRUE(res.event_stream);
  EXPECT_EQ(opened.try_recv()->path, "/tarsio-events/cam1");
}

TEST_F(Service, EventStreamsAreNumberedAndHandedOver) {
  const auto known = cookie();
  auto key = decode_client_token(known.substr(14), kServiceSecret)->key;
  const char* targets[] = {"/tarsio-events?x=1", "/tarsio-events/cam1", "/tarsio-eventsX"};
  for (const char* t : targets) {
    auto res = call(request(http::verb::get, t, {{"Cookie", known}, {"Accept", "text/event-stream"}}));
    ASSERT_TRUE(res.event_stream);
  }
  const char* paths[] = {"/tarsio-events", "/tarsio-events/cam1", "/tarsio-eventsX"};
  // Ids count from 0 in the order the streams were opened, and the handed-over path loses its
  // query string.
  for (ConnectionId id = 0; id < 3; ++id) {
    auto o = opened.try_recv();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->connection_id, id);
    EXPECT_EQ(o->path, paths[id]);
    EXPECT_EQ(o->client_key, key);
  }
  // Preferring another type is only a warning; no Accept at all is refused
  // before a number is taken.
  call(request(http::verb::get, "/tarsio-events", {{"Accept", "text/html, text/event-stream"}}));
  EXPECT_TRUE(capture.contains("HTTP GET for \"/tarsio-events\" does not list text/event-stream in accepted header"));
  // The warning-only request above opened a stream and took id 3; this refusal takes none, so the
  // next stream gets 4.
  EXPECT_EQ(call(request(http::verb::get, "/tarsio-events")).message.result_int(), 400u);
  EXPECT_TRUE(capture.contains("event stream request for \"/tarsio-events\" without a usable Accept header: none"));
  EXPECT_EQ(
      call(request(http::verb::get, "/tarsio-events", {{"Accept", "text/event-stream"}})).event_stream.has_value(),
      true);
  EXPECT_EQ(opened.try_recv()->connection_id, 3u);
  EXPECT_EQ(opened.try_recv()->connection_id, 4u);
}

// The first event reaches the browser through the handed-over sender.
TEST_F(Service, HandedOverSenderFeedsTheResponseBody) {
  auto res = call(request(http::verb::get, "/tarsio-events", {{"Accept", "text/event-stream"}}));
  auto o = opened.try_recv();
  ASSERT_TRUE(o);
  // What is sent on the chunk sender comes out unchanged as the next piece of the response body.
  ASSERT_TRUE(o->chunk_sender.try_send(Chunk("event: x\ndata: 1\n\n")).ok());
  EXPECT_EQ(res.event_stream->try_recv()->bytes(), "event: x\ndata: 1\n\n");
}

TEST_F(Service, WithoutAPublisherTheStreamEndsAtOnce) {
  // Closing the receiver makes the hand-over fail; the response still starts with 200, but its
  // body ends straight away.
  opened.close();
  auto res = call(request(http::verb::get, "/tarsio-events", {{"Accept", "text/event-stream"}}));
  EXPECT_EQ(res.message.result_int(), 200u);
  EXPECT_TRUE(capture.contains("failed to send new connection info: SendError(\"...\")"));
  std::optional<std::optional<Chunk>> end;
  // The handler is bound to `io`, so the loop must run to deliver it. `end` being set but empty
  // means the stream ended with no chunk.
  res.event_stream->async_recv(boost::asio::bind_executor(io, [&](std::optional<Chunk> c) { end = std::move(c); }));
  io.restart();
  io.run();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
