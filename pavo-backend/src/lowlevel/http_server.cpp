/*
 * Serves the browser UI over HTTP/1.1. bind opens the listener, accept_loop accepts sockets, and
 * start wraps each one in a Connection whose serve coroutine reads requests with Beast, passes
 * them to UiHttpService and writes the answers. An answer that carries an event stream hands the
 * connection to serve_stream, which copies chunks from a ChunkReceiver to the socket while
 * watch_client reads the socket to notice the browser leaving. The server keeps weak handles keyed
 * by increasing ids. connection_ended removes them and cancels drain_timer_ when the last one
 * ends, so finish_connections can return before its grace period runs out.
 */
#include <utility>  // before any Boost.Asio header

#include "pavo-backend/http_server.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <vector>

#include "beast_text.h"
#include "common/io_error.h"
#include "common/log.h"

namespace pavo_backend {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {
constexpr const char* kTarget = "pavo_backend::lowlevel";
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// A burst of queued chunks goes out in writes of at most this many: 40 waiting chunks become
// writes of 16, 16 and 8.
constexpr size_t kMaxChunksPerWrite = 16;

// A failure of the HTTP server, carried by PavoBackendError's HttpError.
class HttpServerError final : public q2::ErrorBase {
 public:
  HttpServerError(std::string what, q2::IoError io) : what_(std::move(what)), io_(std::move(io)) {}
  std::string display() const override { return what_ + ": " + io_.display(); }
  std::string debug() const override { return "HttpServerError { what: \"" + what_ + "\", source: " + io_.debug() + " }"; }

 private:
  std::string what_;
  q2::IoError io_;
};

// System-category codes keep their errno in the IoError; Beast and other categories keep only
// their message text.
q2::IoError io_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return q2::IoError::from_errno(ec.value());
  return q2::IoError::custom(ec.message());
}

PavoBackendError server_error(std::string what, const boost::system::error_code& ec) {
  return from_kind(PavoBackendErrorKind::http_error(std::make_shared<HttpServerError>(std::move(what), io_error(ec))));
}

// These are resource shortages, so accept_loop pauses and retries instead of failing.
bool descriptors_exhausted(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  int e = ec.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

// Errors that concern only the connection being accepted (accept(2)).
bool connection_attempt_failed(const boost::system::error_code& ec) {
  // An error from any non-system category counts as fatal for the listener.
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case ECONNABORTED: case ECONNRESET: case EINTR: case EAGAIN: case EPROTO: case EPERM:
    case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
    case EOPNOTSUPP: case ENETUNREACH: case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// Child processes (the browser opener) must not inherit the server's sockets:
// an inherited listener would keep the port bound after the server ends.
void close_on_exec(int fd) {
  // Keeps the other descriptor flags; a failing fcntl is ignored and the descriptor stays
  // inheritable.
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool is_100_continue(const HttpRequest& req) {
  auto it = req.find(http::field::expect);
  return it != req.end() && beast::iequals(it->value(), "100-continue");
}

}  // namespace

// One accepted connection. Its coroutines hold it; the server keeps a weak
// handle to end it on shutdown.
class UiHttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The strong server handle keeps the server alive for as long as any connection exists.
  Connection(std::shared_ptr<UiHttpServer> server, uint64_t id, tcp::socket socket)
      : server_(std::move(server)), id_(id), socket_(std::move(socket)) {}

  // The coroutines take their connection along, so it lives while they run.
  static asio::awaitable<void> run(std::shared_ptr<Connection> self) { return self->serve(self); }
  // Closing the socket makes pending reads and writes complete with an error, so each coroutine
  // leaves its loop; close errors are ignored.
  void close() {
    stream_.close();
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  asio::awaitable<void> serve(std::shared_ptr<Connection> self);
  asio::awaitable<bool> write_refusal(http::status status, unsigned version);
  asio::awaitable<void> serve_stream(UiResponse res);
  asio::awaitable<void> watch_client(std::shared_ptr<Connection> self);

  std::shared_ptr<UiHttpServer> server_;
  uint64_t id_;
  tcp::socket socket_;
  // Stays empty until serve_stream fills it; serve, serve_stream, watch_client and close may all
  // close it, whichever comes first.
  ChunkReceiver stream_;
};

// Sends a bodyless error answer with Connection: close. Callers ignore the result, because the
// connection ends either way.
asio::awaitable<bool> UiHttpServer::Connection::write_refusal(http::status status, unsigned version) {
  http::response<http::string_body> res{status, version};
  res.keep_alive(false);
  res.prepare_payload();
  boost::system::error_code ec;
  co_await http::async_write(socket_, res, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> UiHttpServer::Connection::serve(std::shared_ptr<Connection>) {
  boost::system::error_code ec;
  // If remote_endpoint fails, origin gets a default endpoint, and ec is overwritten by the calls
  // that follow.
  RequestOrigin origin{socket_.remote_endpoint(ec), server_->listen_endpoint_};
  socket_.set_option(tcp::no_delay(true), ec);  // events are small and must not wait for an ACK
  beast::flat_buffer buffer;
  for (;;) {
    // Each request needs a fresh parser. The buffer outlives the loop so that bytes already read
    // past one request stay available for the next.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBody);
    // Reading the header alone first lets an Expect: 100-continue client be told to send its body
    // before the body is read.
    co_await http::async_read_header(socket_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // A parser that is done after the header has no body to read, for example a GET without
    // Content-Length.
    if (!ec && !parser.is_done()) {
      if (is_100_continue(parser.get())) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(socket_, asio::buffer(kContinue), asio::redirect_error(asio::use_awaitable, ec));
      }
      if (!ec) co_await http::async_read(socket_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
      // Before the header is parsed, the version is unknown and HTTP/1.1 is used.
      unsigned version = parser.is_header_done() ? parser.get().version() : 11;
      // The refusal depends on the error: over 1 MiB of body gives 413, oversized headers give
      // 431, and other parse errors give 400. A client closing between requests (end_of_stream) or
      // partway through one (partial_message), and socket errors, end the connection without any
      // answer.
      if (ec == http::error::body_limit)
        co_await write_refusal(http::status::payload_too_large, version);
      else if (ec == http::error::header_limit)
        co_await write_refusal(http::status::request_header_fields_too_large, version);
      else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message)
        co_await write_refusal(http::status::bad_request, version);
      break;
    }
    HttpRequest req = parser.release();
    // Read before the request is moved into the service.
    bool keep_alive = req.keep_alive();
    UiResponse res = co_await server_->service_.call(std::move(req), origin);
    // An event stream takes over the connection until it ends, so the loop stops afterwards.
    if (res.event_stream) {
      co_await serve_stream(std::move(res));
      break;
    }
    res.message.keep_alive(keep_alive);
    // Sets Content-Length from the body so keep-alive clients can find where the answer ends.
    res.message.prepare_payload();
    co_await http::async_write(socket_, res.message, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !keep_alive) break;
  }
  stream_.close();
  // Shutting down the sending side before closing sends FIN after the last byte written.
  // connection_ended comes last, because it may let finish_connections resume.
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
  server_->connection_ended(id_);
}

asio::awaitable<void> UiHttpServer::Connection::serve_stream(UiResponse res) {
  stream_ = std::move(*res.event_stream);
  // Beast encodes HTTP/1.1 as 11. HTTP/1.0 clients get the raw bytes, and for them the body ends
  // when the connection closes.
  const bool chunked = res.message.version() >= 11;
  // Only the service's status and headers are kept; the string body is dropped and an empty_body
  // serializer writes just the header.
  http::response<http::empty_body> head{std::move(res.message.base())};
  head.keep_alive(false);  // the connection ends with the stream
  if (chunked) head.chunked(true);
  http::response_serializer<http::empty_body> sr{head};
  boost::system::error_code ec;
  co_await http::async_write_header(socket_, sr, asio::redirect_error(asio::use_awaitable, ec));
  // stream_ stays open here, and serve closes it after this returns.
  if (ec) co_return;

  // Started only once the header is out. It holds its own reference to the connection, so the
  // Connection outlives serve_stream if needed.
  asio::co_spawn(socket_.get_executor(), watch_client(shared_from_this()), asio::detached);
  std::vector<Chunk> batch;
  std::vector<asio::const_buffer> buffers;
  for (;;) {
    // Waits for at least one chunk; an empty result means the stream has ended.
    auto first = co_await stream_.async_recv(asio::use_awaitable);
    if (!first) break;
    batch.clear();
    batch.push_back(std::move(*first));
    // Takes what is already queued without waiting, so chunks that arrive together go out in one
    // write.
    while (batch.size() < kMaxChunksPerWrite) {
      auto more = stream_.try_recv();
      if (!more) break;
      batch.push_back(std::move(*more));
    }
    buffers.clear();
    for (const auto& c : batch)
      if (!c.bytes().empty()) buffers.emplace_back(c.bytes().data(), c.bytes().size());
    if (buffers.empty()) continue;  // an empty chunk would end a chunked body
    // The whole batch goes out as a single chunk behind one size line.
    if (chunked)
      co_await asio::async_write(socket_, http::make_chunk(buffers), asio::redirect_error(asio::use_awaitable, ec));
    else
      co_await asio::async_write(socket_, buffers, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  // Closing before the final chunk stops producers from queuing more. The zero-length last chunk
  // is written only when every earlier write succeeded.
  stream_.close();
  if (!ec && chunked)
    co_await asio::async_write(socket_, http::make_chunk_last(), asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> UiHttpServer::Connection::watch_client(std::shared_ptr<Connection>) {
  // The browser sends nothing on an event stream: a read ends only when it
  // goes away (or the connection is closed here).
  std::array<char, 256> sink;
  boost::system::error_code ec;
  while (!ec) co_await socket_.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  stream_.close();
}

// listen_endpoint_ reads acceptor_ after the move, which works only because acceptor_ is declared
// before listen_endpoint_.
UiHttpServer::UiHttpServer(asio::io_context& io, tcp::acceptor acceptor, UiHttpService service)
    : io_(io),
      acceptor_(std::move(acceptor)),
      listen_endpoint_(acceptor_.local_endpoint()),
      service_(std::move(service)),
      retry_timer_(io),
      drain_timer_(io) {}

// Each step's failure reports the step and the endpoint text. With port 0, local_endpoint
// afterwards gives the port the system chose.
q2::Result<std::shared_ptr<UiHttpServer>, PavoBackendError> UiHttpServer::bind(asio::io_context& io,
                                                                              const tcp::endpoint& endpoint,
                                                                              UiHttpService service) {
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  std::string where = endpoint_text(endpoint);
  if (acceptor.open(endpoint.protocol(), ec)) return q2::Err(server_error("error creating a socket for " + where, ec));
  close_on_exec(acceptor.native_handle());
  // SO_REUSEADDR lets a restarted server bind the port while connections from an earlier run still
  // linger in TIME_WAIT.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec))
    return q2::Err(server_error("error setting up a socket for " + where, ec));
  if (acceptor.bind(endpoint, ec)) return q2::Err(server_error("error binding to " + where, ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec))
    return q2::Err(server_error("error listening on " + where, ec));
  return std::make_shared<UiHttpServer>(io, std::move(acceptor), std::move(service));
}

asio::awaitable<q2::Status<PavoBackendError>> UiHttpServer::accept_loop() {
  // Keeps the server alive across suspensions even if the caller drops its handle.
  auto self = shared_from_this();
  bool exhausted = false;
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // stop_accepting closes the acceptor, so the pending accept completes aborted and the loop
    // returns success.
    if (!acceptor_.is_open() || ec == asio::error::operation_aborted) co_return q2::Status<PavoBackendError>{};
    if (!ec) {
      if (exhausted) Q2_INFO(kTarget, "accepting connections again");
      exhausted = false;
      start(std::move(socket));
    } else if (descriptors_exhausted(ec)) {
      // The pending connection stays in the backlog; try again once some
      // descriptors may have been released.
      if (!exhausted)
        Q2_WARN(kTarget, "error accepting connection: {}; retrying every {} ms", io_error(ec).display(),
                kAcceptRetryPause.count());
      // The flag limits the warning to once per shortage and logs the recovery once.
      exhausted = true;
      retry_timer_.expires_after(kAcceptRetryPause);
      // A cancel from stop_accepting only sets ec; the next accept then sees the closed acceptor
      // and returns.
      co_await retry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    } else if (connection_attempt_failed(ec)) {
      Q2_DEBUG(kTarget, "error accepting connection: {}", io_error(ec).display());
    } else {
      // Connections already started keep running after the listener fails.
      co_return q2::Err(server_error("error accepting connection", ec));
    }
  }
}

void UiHttpServer::start(tcp::socket socket) {
  close_on_exec(socket.native_handle());
  // Ids only increase, so a late connection_ended can never erase a newer connection.
  uint64_t id = next_connection_++;
  auto conn = std::make_shared<Connection>(shared_from_this(), id, std::move(socket));
  connections_.emplace(id, conn);
  asio::co_spawn(io_, Connection::run(std::move(conn)), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      Q2_ERROR(kTarget, "connection ended by an exception: {}", x.what());
    }
  });
}

void UiHttpServer::connection_ended(uint64_t id) {
  connections_.erase(id);
  // Cancelling wakes finish_connections early: with a grace of 1 s and the last connection ending
  // at 200 ms, it resumes at about 200 ms.
  if (draining_ && connections_.empty()) drain_timer_.cancel();
}

void UiHttpServer::stop_accepting() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
}

asio::awaitable<void> UiHttpServer::finish_connections(std::chrono::milliseconds grace) {
  auto self = shared_from_this();
  // With nothing open, there is no waiting and close_connections finds nothing to do.
  if (!connections_.empty()) {
    draining_ = true;
    drain_timer_.expires_after(grace);
    boost::system::error_code ec;
    co_await drain_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    draining_ = false;
  }
  close_connections();
}

void UiHttpServer::close_connections() {
  // Closing may end a connection at once; work on a copy.
  std::vector<std::shared_ptr<Connection>> open;
  // lock fails for a Connection that no longer exists, and such entries are skipped.
  for (auto& [id, weak] : connections_)
    if (auto c = weak.lock()) open.push_back(std::move(c));
  for (auto& c : open) c->close();
}

}  // namespace pavo_backend
