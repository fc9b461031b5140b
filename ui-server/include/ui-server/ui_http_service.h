#pragma once
// UiHttpService: the request handler of the browser UI's HTTP server.
//
// For every request it finds the client (the token in the client cookie),
// gives a new client a token, and then: hands POST "/callback" to the
// callback listeners; opens an event stream for a GET under the events
// prefix and passes it on to the state publisher as EventStreamOpened;
// serves an embedded file; or answers 404. Copies share the listeners, the
// connection counter, the secret and the new-stream sender.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/channel.h"
#include "ui-server/asset_table.h"
#include "ui-server/callback.h"
#include "ui-server/event_stream.h"

namespace ui_server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct UiServiceConfig {
  // Directory prefix under which the files are keyed in the table; ends with "/".
  std::string asset_path_prefix;
  const AssetTable* asset_table = nullptr;
  // Capacity of each event stream's queue of body chunks.
  size_t channel_size = 10;
  std::string cookie_name = "client";
};

// Where a request came from, and the address the server listens on.
struct RequestOrigin {
  boost::asio::ip::tcp::endpoint remote;
  boost::asio::ip::tcp::endpoint listener;
};

// An answer: a complete message, or (200 "text/event-stream") a header whose
// body is the stream's chunks until the stream ends.
struct UiResponse {
  HttpResponse message;
  std::optional<ChunkReceiver> event_stream;
};

class UiHttpService {
 public:
  // The service and the receiving side of its new-stream queue (capacity
  // `capacity`). `secret` signs the client tokens.
  static std::pair<UiHttpService, q2::Receiver<EventStreamOpened>> create(UiServiceConfig config,
                                                                          std::string_view secret, size_t capacity,
                                                                          std::string events_prefix);

  // Registers a callback listener: the receiver of a new bounded queue.
  q2::Receiver<BrowserCallback> add_callback_listener(size_t capacity);

  // Answers one request (its body already collected). Runs on the event loop.
  boost::asio::awaitable<UiResponse> call(HttpRequest req, RequestOrigin origin) const;

  const UiServiceConfig& config() const;
  const std::string& events_prefix() const;

 private:
  struct Shared;
  explicit UiHttpService(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::shared_ptr<Shared> s_;
};

}  // namespace ui_server
