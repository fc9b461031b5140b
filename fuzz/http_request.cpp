// The bytes a client sends the UI's HTTP server on one connection: up to
// four requests, each read as the server reads it (its request parser,
// with the bounds of every part, trailers and chunk extensions included,
// fed at most as many bytes as the server reads ahead) and answered by the
// service the program runs: host and origin rules, the client cookie and
// its token, callbacks, event streams (their path then read by the live
// view) and embedded files. A refused request ends the connection, as in
// the server.
#include <utility>  // before any Boost.Asio header

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <exception>
#include <string_view>

#include "fuzz_support.h"
#include "live-view/stream_filter.h"
#include "ui-server/request_parser.h"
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
  std::string_view unread = q2_fuzz::as_text(data, size);
  boost::beast::flat_buffer buffer;
  for (int n = 0; n < 4; ++n) {
    ui_server::RequestParser parser;
    boost::beast::error_code ec;
    for (;;) {
      ec = parser.parse_some(buffer);
      if (!ec && parser.is_done()) break;
      if (!ec) continue;  // the header is whole
      if (ec != http::error::need_more) break;
      q2_fuzz::check(ui_server::RequestParser::room(buffer) > 0, "more bytes are asked for only with room for them");
      if (unread.empty()) {
        ec = parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
        break;
      }
      // What one read of the server takes.
      size_t take = std::min(unread.size(), ui_server::RequestParser::room(buffer));
      auto room = buffer.prepare(take);
      std::memcpy(room.data(), unread.data(), take);
      buffer.commit(take);
      unread.remove_prefix(take);
    }
    q2_fuzz::check(buffer.size() <= ui_server::kMaxUnparsed, "what is read ahead stays bounded");
    if (ec) {
      (void)ui_server::refusal_status(ec);
      return 0;
    }
    bool keep_alive = parser.get().keep_alive();
    answer(server, parser.release());
    if (!keep_alive) break;
  }
  return 0;
}
