// The bytes a client sends the UI's HTTP server on one connection: up to
// four requests, each parsed as the server reads it (Beast's request
// parser, 1 MiB body limit) and answered by the service the program runs:
// host and origin rules, the client cookie and its token, callbacks, event
// streams (their path then read by the live view) and embedded files.
#include <utility>  // before any Boost.Asio header

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/parser.hpp>
#include <exception>

#include "fuzz_support.h"
#include "live-view/stream_filter.h"
#include "ui-server/http_server.h"
#include "ui-server/ui_http_service.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// As the program serves them: its events prefix and cookie name, files
// under "frontend/dist/".
constexpr const char* kEventsPrefix = "/tarsio-events";
constexpr unsigned char kPage[] = "<!doctype html><title>quillet2</title>";
const ui_server::AssetEntry kEntries[] = {
    {"frontend/dist/index.html", ui_server::AssetCompression::None, {kPage, sizeof kPage - 1}, sizeof kPage - 1},
};
const ui_server::AssetTable kTable{kEntries};

struct Server {
  ui_server::UiHttpService service;
  q2::Receiver<ui_server::EventStreamOpened> opened;
  q2::Receiver<ui_server::BrowserCallback> callbacks;
};

Server make_server() {
  auto [service, opened] = ui_server::UiHttpService::create(
      ui_server::UiServiceConfig{"frontend/dist/", &kTable, 10, "tarsio-client"}, "fuzz-secret", 10, kEventsPrefix);
  auto callbacks = service.add_callback_listener(10);
  return Server{std::move(service), std::move(opened), std::move(callbacks)};
}

void answer(Server& server, ui_server::HttpRequest req) {
  const ui_server::RequestOrigin origin{{asio::ip::make_address("127.0.0.1"), 40000},
                                        {asio::ip::make_address("127.0.0.1"), 8080}};
  ui_server::UiResponse res;
  asio::io_context io;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { res = co_await server.service.call(std::move(req), origin); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  q2_fuzz::check(!res.event_stream || res.message.result() == http::status::ok, "an event stream is answered 200");
  res.message.prepare_payload();

  while (auto opened = server.opened.try_recv()) {
    q2_fuzz::check(opened->path.starts_with(kEventsPrefix), "only an events path opens a stream");
    (void)live_view::filter_for_path(opened->path, kEventsPrefix, false);
  }
  while (server.callbacks.try_recv()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server = make_server();
  q2_fuzz::LogLines log;
  asio::const_buffer rest(data, size);
  for (int n = 0; n < 4 && rest.size() > 0; ++n) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(ui_server::kMaxRequestBody);
    parser.eager(true);
    boost::beast::error_code ec;
    while (!ec && !parser.is_done() && rest.size() > 0) {
      size_t used = parser.put(rest, ec);
      rest += used;
      if (ec == http::error::need_more) ec = {};
      if (used == 0) break;
    }
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;
    bool keep_alive = parser.get().keep_alive();
    answer(server, parser.release());
    if (!keep_alive) break;
  }
  return 0;
}
