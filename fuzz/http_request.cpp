// The bytes a client sends the UI's HTTP server on one connection: up to
// four requests, each read as the server reads it (its request parser,
// with the bounds of every part, trailers and chunk extensions included,
// fed at most as many bytes as the server reads ahead) and answered by the
// service the program runs: host and origin rules, the client cookie and
// its token, callbacks, event streams (their path then read by the live
// view) and embedded files. A refused request ends the connection, as in
// the server. The same bytes are read a second time in reads of 1 byte to
// 4 KiB, sizes drawn from a hash of the input (the first read takes at most
// 16 bytes, so a request line comes apart): the same requests must be
// taken, and the reading must end the same way after the same one.
#include <utility>  // before any Boost.Asio header

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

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

// Read sizes for the second reading: a splitmix64 sequence seeded with the
// input's FNV-1a hash. The first read takes 1 to 16 bytes, the others 1 byte
// to 4 KiB, each power of two as likely as the next.
class SplitReads {
 public:
  explicit SplitReads(std::string_view input) {
    for (unsigned char c : input) state_ = (state_ ^ c) * 0x100000001b3;
  }
  size_t next() {
    uint64_t r = draw();
    if (first_) {
      first_ = false;
      return 1 + r % 16;
    }
    return 1 + (r >> 4) % (uint64_t{1} << (r % 13));
  }

 private:
  uint64_t draw() {
    uint64_t z = state_ += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  uint64_t state_ = 0xcbf29ce484222325;
  bool first_ = true;
};

struct Reading {
  std::vector<ui_server::HttpRequest> taken;
  boost::beast::error_code end;  // none: the fourth request, or one that closes, was taken
};

// Reads up to four requests from `input` as the server does, each read
// taking at most `read_size()` bytes and no more than the parser has room
// for.
template <class ReadSize>
Reading read_requests(std::string_view input, ReadSize read_size) {
  Reading reading;
  std::string_view unread = input;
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
      size_t take = std::min({unread.size(), ui_server::RequestParser::room(buffer), read_size()});
      auto room = buffer.prepare(take);
      std::memcpy(room.data(), unread.data(), take);
      buffer.commit(take);
      unread.remove_prefix(take);
    }
    q2_fuzz::check(buffer.size() <= ui_server::kMaxUnparsed, "what is read ahead stays bounded");
    if (ec) {
      (void)ui_server::refusal_status(ec);
      reading.end = ec;
      return reading;
    }
    bool keep_alive = parser.get().keep_alive();
    reading.taken.push_back(parser.release());
    if (!keep_alive) break;
  }
  return reading;
}

bool same_request(const ui_server::HttpRequest& a, const ui_server::HttpRequest& b) {
  if (a.method_string() != b.method_string() || a.target() != b.target() || a.version() != b.version() ||
      a.body() != b.body())
    return false;
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j)
    if (i->name_string() != j->name_string() || i->value() != j->value()) return false;
  return i == a.end() && j == b.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server = make_server();
  q2_fuzz::LogLines log;
  const std::string_view input = q2_fuzz::as_text(data, size);
  // As the server reads: as much as there is room for.
  Reading whole = read_requests(input, [] { return ui_server::kMaxUnparsed; });
  SplitReads split_reads(input);
  Reading split = read_requests(input, [&] { return split_reads.next(); });

  q2_fuzz::check(whole.taken.size() == split.taken.size(), "split reads take as many requests");
  for (size_t i = 0; i < whole.taken.size(); ++i)
    q2_fuzz::check(same_request(whole.taken[i], split.taken[i]), "split reads take the same requests");
  q2_fuzz::check(whole.end == split.end, "split reads end the same way");

  for (auto& req : whole.taken) answer(server, std::move(req));
  return 0;
}
