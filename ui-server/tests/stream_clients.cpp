/*
 * Drives many server-sent-event streams from one io_context thread and offers blocking keep-alive
 * request helpers for load tests. The constructor builds the request text once, starts each
 * stream's connect, write and read chain, and only then starts the thread that runs them, so every
 * completion handler runs on that one thread. The handlers count marker lines into atomics that
 * the test thread polls through streams_with and ended. close_all posts the socket closes onto
 * that thread and waits for them; the pending reads then fail, each chain stops, and the loop runs
 * out of work, so the destructor's join can return.
 */
#include <utility>  // before any Boost.Asio header

#include "stream_clients.h"

#include "ui_server_fixture.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <future>
#include <string_view>

namespace ui_server_test {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {
// Each counted event begins with this line, so counting its occurrences in the raw bytes counts
// events without parsing the stream's framing.
constexpr std::string_view kMarker = "event: pavo_backend\n";
}

// Held through unique_ptr so its address stays fixed while handlers capture it by reference and
// streams_ grows; events and ended are atomic because the loop thread writes them and the test
// thread reads them.
struct StreamClients::Stream {
  explicit Stream(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::array<char, 8192> buf;
  std::string tail;  // the end of what was read, for a marker split across reads
  std::atomic<size_t> events{0};
  std::atomic<bool> ended{false};
};

// request_ is a member and is complete before any write starts, so the buffer handed to
// async_write lives as long as every stream; the thread starts after the loop below, so no handler
// runs while streams_ is still being filled.
StreamClients::StreamClients(uint16_t port, size_t n, std::string cookie) : port_(port) {
  request_ = "GET /tarsio-events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nAccept: text/event-stream\r\nCookie: " + cookie + "\r\n\r\n";
  for (size_t i = 0; i < n; ++i) {
    streams_.push_back(std::make_unique<Stream>(io_));
    start(*streams_.back());
  }
  // run returns only when no operation is pending, that is once every stream's chain has ended.
  thread_ = std::thread([this] { io_.run(); });
}

StreamClients::~StreamClients() {
  close_all();
  thread_.join();
}

// A failed connect or write marks the stream ended and schedules nothing more; otherwise reading
// starts and goes on until a read fails.
void StreamClients::start(Stream& s) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port_);
  s.socket.async_connect(ep, [this, &s](boost::system::error_code ec) {
    if (ec) return void(s.ended = true);
    asio::async_write(s.socket, asio::buffer(request_), [&s](boost::system::error_code ec, size_t) {
      if (ec) return void(s.ended = true);
      read_more(s);
    });
  });
}

void StreamClients::read_more(Stream& s) {
  // Both the server closing the connection and the close from close_all complete the read with an
  // error, and either one marks the stream ended.
  s.socket.async_read_some(asio::buffer(s.buf), [&s](boost::system::error_code ec, size_t n) {
    if (ec) return void(s.ended = true);
    s.tail.append(s.buf.data(), n);
    size_t found = 0;
    // The tail holds at most the last 19 bytes of earlier reads (the marker is 20 bytes long), so
    // no whole marker is counted twice; if a read ends with the first 7 bytes of a marker, those 7
    // stay in the tail and the next read's first 13 bytes complete it.
    for (size_t p = s.tail.find(kMarker); p != std::string::npos; p = s.tail.find(kMarker, p + 1)) ++found;
    s.events += found;
    // Keep only what could begin a marker (too short to hold a whole one).
    s.tail.erase(0, s.tail.size() - std::min(s.tail.size(), kMarker.size() - 1));
    // Each completion schedules the next read, so at most one read is pending per socket.
    read_more(s);
  });
}

// A stream is counted when its events reach or exceed n, so streams_with(0) equals size().
size_t StreamClients::streams_with(size_t n) const {
  size_t k = 0;
  for (auto& s : streams_) k += s->events.load() >= n;
  return k;
}

size_t StreamClients::ended() const {
  size_t k = 0;
  for (auto& s : streams_) k += s->ended.load();
  return k;
}

// The closes run on the loop thread, the only thread touching the sockets otherwise; the promise
// makes the call block until they have run, which also keeps the by-reference capture valid. A
// second call, as from the destructor, closes already closed sockets and ignores the error.
void StreamClients::close_all() {
  std::promise<void> done;
  asio::post(io_, [&] {
    for (auto& s : streams_) {
      boost::system::error_code ignored;
      s->socket.close(ignored);
    }
    done.set_value();
  });
  done.get_future().wait();
}

namespace {

// Sends `req` `count` times over one keep-alive connection; returns how many
// were answered 200, and adds the answers' body bytes to `body_bytes`.
size_t repeat_request(uint16_t port, const http::request<http::string_body>& req, size_t count,
                      size_t* body_bytes = nullptr) {
  // A private blocking io_context; the Beast sync calls below throw on a failed connect, write or
  // read.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  // One buffer for all responses, since a read may pull bytes past the end of one response into
  // it.
  boost::beast::flat_buffer buffer;
  size_t ok = 0;
  for (size_t i = 0; i < count; ++i) {
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    // The comparison adds 1 for a 200 answer and 0 otherwise.
    ok += res.result() == http::status::ok;
    if (body_bytes) *body_bytes += res.body().size();
  }
  return ok;
}

std::string host_of(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

size_t post_callbacks(uint16_t port, const std::string& cookie, const std::string& body, size_t count) {
  // Version 11 is HTTP/1.1, where connections stay open by default, so all count requests share
  // one socket; prepare_payload sets Content-Length from the body.
  http::request<http::string_body> req{http::verb::post, "/callback", 11};
  req.set(http::field::host, host_of(port));
  req.set(http::field::cookie, cookie);
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  return repeat_request(port, req, count);
}

size_t get_files(uint16_t port, const std::string& path, size_t count, size_t& body_bytes) {
  http::request<http::string_body> req{http::verb::get, path, 11};
  req.set(http::field::host, host_of(port));
  // Each call gets a cookie with a new random client key.
  req.set(http::field::cookie, UiServer::client_cookie());
  return repeat_request(port, req, count, &body_bytes);
}

}  // namespace ui_server_test
