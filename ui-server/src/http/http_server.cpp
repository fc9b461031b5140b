#include <utility>  // before any Boost.Asio header

#include "ui-server/http_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <vector>

#include "beast_text.h"
#include "common/asio_channel.h"
#include "common/io_error.h"
#include "common/log.h"
#include "log_target.h"
#include "ui-server/request_parser.h"

namespace ui_server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
constexpr size_t kMaxChunksPerWrite = 16;
// What the wait for a kept-alive connection's next request reads at most.
constexpr size_t kFirstReadSize = 4096;
// How long a refused request's connection stays open after the answer's
// last byte written, by the clock, and how much of what its client sends
// meanwhile it reads (and drops): a client uploading a body it was refused
// stops once it reads the answer, and those bytes are enough for the close
// not to reset the connection before that. Past them the client waits on
// the kernel's receive window for the rest of the time, costing nothing.
constexpr auto kLingerAfterRefusal = std::chrono::seconds(1);
constexpr size_t kMaxDrainAfterRefusal = 32 * 1024;
constexpr auto kFullNoteInterval = std::chrono::seconds(60);
// The most bytes of answers that the kernel keeps unsent for a connection
// (TCP_NOTSENT_LOWAT): past it a write waits for the client. Else the
// kernel takes megabytes for a client that reads nothing (its send buffer
// grows by itself) and the server spends its time making answers for
// nobody: of many files asked for at once, the next is inflated only once
// the one before has nearly gone. Bytes on their way to a client that
// reads do not count, so it is hardly slowed. Set with a connection's
// first answer; an event stream keeps (or gets back) the system's setting:
// its big events (live pictures) go out in fewer steps, and it gets
// nothing it did not acknowledge.
constexpr int kMaxUnsentBytes = 128 * 1024;
using Clock = std::chrono::steady_clock;
// When the server is full, a connection whose request is not yet whole goes
// first, but not one of the newest kNewcomers within kNewcomerGrace of the
// request's beginning: a browser opens several connections at once and
// sends on each within milliseconds, and closing one before it could send
// fails a page load (a browser resends only on a connection it used
// before). A flood of connections that send nothing, or only part of a
// request, outnumbers kNewcomers, so it closes its own oldest first and
// leaves the event streams alone.
constexpr auto kNewcomerGrace = std::chrono::seconds(1);
constexpr size_t kNewcomers = 8;

// A failure of the HTTP server, carried by PavoBackendError's HttpError.
class HttpServerError final : public q2::ErrorBase {
 public:
  HttpServerError(std::string what, q2::IoError io) : what_(std::move(what)), io_(std::move(io)) {}
  std::string display() const override { return what_ + ": " + io_.display(); }
  std::string debug() const override {
    return "HttpServerError { what: \"" + what_ + "\", source: " + io_.debug() + " }";
  }

 private:
  std::string what_;
  q2::IoError io_;
};

q2::IoError io_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return q2::IoError::from_errno(ec.value());
  return q2::IoError::custom(ec.message());
}

PavoBackendError server_error(std::string what, const boost::system::error_code& ec) {
  return from_kind(PavoBackendErrorKind::http_error(std::make_shared<HttpServerError>(std::move(what), io_error(ec))));
}

bool descriptors_exhausted(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  int e = ec.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

// Errors that concern only the connection being accepted (accept(2)).
bool connection_attempt_failed(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// Child processes (the browser opener) must not inherit the server's sockets:
// an inherited listener would keep the port bound after the server ends.
void close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool is_100_continue(const HttpRequest& req) {
  auto it = req.find(http::field::expect);
  return it != req.end() && beast::iequals(it->value(), "100-continue");
}

// Writes every byte of `buffers`. The client may take them as slowly as it
// likes, but `stall` without taking any ends the write with
// beast::error::timeout (and the stream is closed). While the write lasts,
// `progress` holds when its client last took a byte (at first, when the
// write began); nothing once it is over.
template <class Buffers>
asio::awaitable<boost::system::error_code> write_all(beast::tcp_stream& stream, const Buffers& buffers,
                                                     std::chrono::milliseconds stall,
                                                     std::optional<Clock::time_point>& progress) {
  beast::buffers_suffix<Buffers> rest(buffers);
  boost::system::error_code ec;
  progress = Clock::now();
  while (!ec && beast::buffer_bytes(rest) > 0) {
    stream.expires_after(stall);
    size_t n = co_await stream.async_write_some(rest, asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) progress = Clock::now();
    rest.consume(n);
  }
  progress.reset();
  co_return ec;
}

// Writes an answer whole, or only its header (an event stream's: the body
// is the stream), as write_all writes.
template <class Body>
asio::awaitable<boost::system::error_code> write_message(beast::tcp_stream& stream, http::response<Body>& message,
                                                         std::chrono::milliseconds stall,
                                                         std::optional<Clock::time_point>& progress,
                                                         bool header_only = false) {
  http::response_serializer<Body> sr{message};
  sr.split(header_only);
  boost::system::error_code ec;
  progress = Clock::now();
  while (!ec && !(header_only ? sr.is_header_done() : sr.is_done())) {
    stream.expires_after(stall);
    size_t n = co_await http::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) progress = Clock::now();
  }
  progress.reset();
  co_return ec;
}

}  // namespace

// One accepted connection. Its coroutines hold it; the server keeps a weak
// handle to end it on shutdown or to make room.
class UiHttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // What the connection is doing, for choosing one to close when the server
  // is full.
  enum class Phase : uint8_t {
    reading,  // its request (the first, or a later one) not yet whole
    idle,     // kept alive, waiting for the next request's first byte
    stream,   // an event stream
    working,  // the service works on a request: from its last byte read until its answer starts
    writing,  // an answer being written
  };

  Connection(std::shared_ptr<UiHttpServer> server, uint64_t id, tcp::socket socket)
      : server_(std::move(server)),
        limits_(server_->limits_),
        id_(id),
        stream_(std::move(socket)),
        linger_(stream_.get_executor()) {}

  // The coroutines take their connection along, so it lives while they run.
  static asio::awaitable<void> run(std::shared_ptr<Connection> self) { return self->serve(self); }
  void close() {
    chunks_.close();
    stream_.close();
    linger_.cancel();
  }

  uint64_t id() const { return id_; }
  Phase phase() const { return phase_; }
  // When the phase began: for a request being read, when it began (the
  // accept, or its first byte on a kept-alive connection); for a stream,
  // when it opened.
  Clock::time_point since() const { return since_; }
  // With a write under way (an answer, or a stream's), when its client last
  // took a byte (or the write began); nothing otherwise.
  std::optional<Clock::time_point> write_progress() const { return write_progress_; }

 private:
  void enter(Phase phase) {
    phase_ = phase;
    since_ = Clock::now();
  }
  // TCP_NOTSENT_LOWAT; 0: the system's setting.
  void set_unsent_limit(int bytes) {
    ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
    unsent_limited_ = bytes != 0;
  }
  asio::awaitable<void> serve(std::shared_ptr<Connection> self);
  asio::awaitable<bool> await_next_request(beast::flat_buffer& buffer);
  asio::awaitable<boost::system::error_code> read_request(RequestParser& parser, beast::flat_buffer& buffer);
  asio::awaitable<void> refuse(http::status status, unsigned version);
  asio::awaitable<void> serve_stream(UiResponse res, size_t sent_after_request);
  asio::awaitable<void> watch_client(std::shared_ptr<Connection> self, size_t sent_after_request);

  std::shared_ptr<UiHttpServer> server_;
  const ServerLimits& limits_;
  uint64_t id_;
  beast::tcp_stream stream_;
  asio::steady_timer linger_;  // the rest of the time after a refusal
  ChunkReceiver chunks_;
  Phase phase_ = Phase::reading;
  Clock::time_point since_ = Clock::now();
  std::optional<Clock::time_point> write_progress_;
  bool unsent_limited_ = false;  // answers' unsent bytes limited (kMaxUnsentBytes)
};

// Answers a refused request and closes the connection: nothing after the
// request is read as another one. The connection lingers for a moment
// after the answer, so that the close does not reset it (and lose the
// answer) while the client's bytes are still coming: it reads and drops
// the first kMaxDrainAfterRefusal bytes of them, then reads no more and
// lets the client wait until the moment is over. The moment is measured
// by the clock before every read: a client sending faster than the server
// reads would otherwise never let the socket's timer find it waiting.
asio::awaitable<void> UiHttpServer::Connection::refuse(http::status status, unsigned version) {
  http::response<http::string_body> res{status, version};
  res.keep_alive(false);
  res.prepare_payload();
  phase_ = Phase::writing;
  boost::system::error_code ec = co_await write_message(stream_, res, limits_.write_stall, write_progress_);
  if (ec) co_return;
  // Its request never will be whole: the drain ranks with such ones.
  phase_ = Phase::reading;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  const auto deadline = Clock::now() + kLingerAfterRefusal;
  stream_.expires_at(deadline);
  std::array<char, 16 * 1024> sink;
  size_t drained = 0;
  while (!ec && drained < kMaxDrainAfterRefusal && Clock::now() < deadline)
    drained += co_await stream_.async_read_some(
        asio::buffer(sink.data(), std::min(sink.size(), kMaxDrainAfterRefusal - drained)),
        asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;  // the client has gone, the time is over, or the connection was closed
  linger_.expires_at(deadline);
  co_await linger_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Waits up to `keep_alive_idle` for the first byte of the next request on a
// kept-alive connection (at once when it has arrived already). False when
// the client closed the connection or stayed silent.
asio::awaitable<bool> UiHttpServer::Connection::await_next_request(beast::flat_buffer& buffer) {
  if (buffer.size() > 0) co_return true;
  boost::system::error_code ec;
  stream_.expires_after(limits_.keep_alive_idle);
  size_t n =
      co_await stream_.async_read_some(buffer.prepare(kFirstReadSize), asio::redirect_error(asio::use_awaitable, ec));
  buffer.commit(n);
  if (ec == beast::error::timeout)
    Q2_DEBUG(kTarget, "closing connection {}: idle for {} ms", id_, limits_.keep_alive_idle.count());
  co_return !ec;
}

// Reads the whole request, header and body (and a 100-continue between
// them), within `request_read` of its beginning. The time is looked at
// before every read as well as left to the socket's timer: trickling bytes
// does not extend it, and neither does a client that sends faster than
// the server takes them (the timer's end then never finds the socket
// waiting).
asio::awaitable<boost::system::error_code> UiHttpServer::Connection::read_request(RequestParser& parser,
                                                                                  beast::flat_buffer& buffer) {
  const auto deadline = since_ + limits_.request_read;
  stream_.expires_at(deadline);
  bool continued = false;
  for (;;) {
    boost::system::error_code ec = parser.parse_some(buffer);
    if (!ec) {
      if (parser.is_done()) co_return ec;
      // The header is whole and the body is to come.
      if (!continued && is_100_continue(parser.get())) {
        continued = true;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream_, asio::buffer(kContinue), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
      }
      continue;
    }
    if (ec != http::error::need_more) co_return ec;
    if (Clock::now() >= deadline) co_return beast::error::timeout;
    size_t n = co_await stream_.async_read_some(buffer.prepare(RequestParser::room(buffer)),
                                                asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(n);
    if (ec == asio::error::eof) co_return parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
    if (ec) co_return ec;
  }
}

asio::awaitable<void> UiHttpServer::Connection::serve(std::shared_ptr<Connection>) {
  boost::system::error_code ec;
  RequestOrigin origin{stream_.socket().remote_endpoint(ec), server_->listen_endpoint_};
  stream_.socket().set_option(tcp::no_delay(true), ec);  // events are small and must not wait for an ACK
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    if (!first) {
      enter(Phase::idle);
      if (!co_await await_next_request(buffer)) break;
      enter(Phase::reading);
    }
    RequestParser parser;
    ec = co_await read_request(parser, buffer);
    if (ec) {
      if (ec == beast::error::timeout)
        Q2_DEBUG(kTarget, "closing connection {}: no whole request within {} ms", id_, limits_.request_read.count());
      else if (auto status = refusal_status(ec))
        co_await refuse(*status, parser.is_header_done() ? parser.get().version() : 11);
      break;
    }
    // No time limit while the service works on the answer (a callback may
    // wait for room in a listener's queue).
    enter(Phase::working);
    stream_.expires_never();
    HttpRequest req = parser.release();
    bool keep_alive = req.keep_alive();
    UiResponse res = co_await server_->service_.call(std::move(req), origin);
    if (res.event_stream) {
      co_await serve_stream(std::move(res), buffer.size());
      break;
    }
    res.message.keep_alive(keep_alive);
    res.message.prepare_payload();
    enter(Phase::writing);
    if (!unsent_limited_) set_unsent_limit(kMaxUnsentBytes);
    ec = co_await write_message(stream_, res.message, limits_.write_stall, write_progress_);
    if (ec || !keep_alive) break;
  }
  chunks_.close();
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.close();
  server_->connection_ended(id_);
}

// `sent_after_request`: what the client sent after the stream's request,
// read already.
asio::awaitable<void> UiHttpServer::Connection::serve_stream(UiResponse res, size_t sent_after_request) {
  enter(Phase::stream);
  chunks_ = std::move(*res.event_stream);
  const bool chunked = res.message.version() >= 11;
  http::response<http::empty_body> head{std::move(res.message.base())};
  head.keep_alive(false);  // the connection ends with the stream
  if (chunked) head.chunked(true);
  boost::system::error_code ec =
      co_await write_message(stream_, head, limits_.write_stall, write_progress_, /*header_only=*/true);
  if (ec) co_return;

  if (unsent_limited_) set_unsent_limit(0);  // the system's

  // The watcher reads the socket itself, outside the stream's time limits:
  // an open event stream has none, only its writes must make progress.
  stream_.expires_never();
  asio::co_spawn(stream_.get_executor(), watch_client(shared_from_this(), sent_after_request), asio::detached);
  std::vector<Chunk> batch;
  std::vector<asio::const_buffer> buffers;
  for (;;) {
    auto first = co_await chunks_.async_recv(asio::use_awaitable);
    if (!first) break;
    batch.clear();
    batch.push_back(std::move(*first));
    while (batch.size() < kMaxChunksPerWrite) {
      auto more = chunks_.try_recv();
      if (!more) break;
      batch.push_back(std::move(*more));
    }
    buffers.clear();
    for (const auto& c : batch)
      if (!c.bytes().empty()) buffers.emplace_back(c.bytes().data(), c.bytes().size());
    if (buffers.empty()) continue;  // an empty chunk would end a chunked body
    if (chunked)
      ec = co_await write_all(stream_, http::make_chunk(buffers), limits_.write_stall, write_progress_);
    else
      ec = co_await write_all(stream_, buffers, limits_.write_stall, write_progress_);
    if (ec) {
      if (ec == beast::error::timeout)
        Q2_DEBUG(kTarget, "closing event stream of connection {}: no byte taken for {} ms", id_,
                 limits_.write_stall.count());
      break;
    }
  }
  chunks_.close();
  if (!ec && chunked) ec = co_await write_all(stream_, http::make_chunk_last(), limits_.write_stall, write_progress_);
}

asio::awaitable<void> UiHttpServer::Connection::watch_client(std::shared_ptr<Connection>, size_t sent_after_request) {
  // A browser sends nothing on an event stream: a read ends when it goes
  // away (or the connection is closed here). A client that sends anyway
  // is closed once it has sent more than kMaxEventStreamInput, after one
  // or two reads however fast it sends.
  std::array<char, kMaxEventStreamInput + 1> sink;
  size_t sent = sent_after_request;
  boost::system::error_code ec;
  while (!ec && sent <= kMaxEventStreamInput)
    sent +=
        co_await stream_.socket().async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  if (sent > kMaxEventStreamInput) {
    Q2_DEBUG(kTarget, "closing event stream of connection {}: its client sent more than {} bytes on it", id_,
             kMaxEventStreamInput);
    close();
  }
  chunks_.close();
}

size_t default_connection_cap() {
  rlimit limit{};
  uint64_t usable = FD_SETSIZE;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    usable = std::min<uint64_t>(limit.rlim_cur, FD_SETSIZE);
  return static_cast<size_t>(std::max<uint64_t>(usable / 4, 1));
}

UiHttpServer::UiHttpServer(asio::io_context& io, tcp::acceptor acceptor, UiHttpService service, ServerLimits limits)
    : io_(io),
      acceptor_(std::move(acceptor)),
      listen_endpoint_(acceptor_.local_endpoint()),
      service_(std::move(service)),
      limits_(limits),
      retry_timer_(io),
      drain_timer_(io),
      room_notes_(kFullNoteInterval) {
  if (limits_.max_connections == 0) limits_.max_connections = default_connection_cap();
}

q2::Result<std::shared_ptr<UiHttpServer>, PavoBackendError> UiHttpServer::bind(asio::io_context& io,
                                                                               const tcp::endpoint& endpoint,
                                                                               UiHttpService service,
                                                                               ServerLimits limits) {
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  std::string where = endpoint_text(endpoint);
  if (acceptor.open(endpoint.protocol(), ec)) return q2::Err(server_error("error creating a socket for " + where, ec));
  close_on_exec(acceptor.native_handle());
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec))
    return q2::Err(server_error("error setting up a socket for " + where, ec));
  if (acceptor.bind(endpoint, ec)) return q2::Err(server_error("error binding to " + where, ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec))
    return q2::Err(server_error("error listening on " + where, ec));
  return std::make_shared<UiHttpServer>(io, std::move(acceptor), std::move(service), limits);
}

asio::awaitable<q2::Status<PavoBackendError>> UiHttpServer::accept_loop() {
  auto self = shared_from_this();
  bool exhausted = false;
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (!acceptor_.is_open() || ec == asio::error::operation_aborted) co_return q2::Status<PavoBackendError>{};
    if (!ec) {
      if (exhausted) Q2_INFO(kTarget, "accepting connections again");
      exhausted = false;
      // Full: the new connection takes the place of the one least worth
      // keeping, closed first, so no more than the cap are ever open; when
      // the service is working on every one's request, the new one is
      // closed instead.
      if (open_connections() < limits_.max_connections) {
        if (uint64_t n = room_notes_.overdue()) note_closed_for_room(n);
        start(std::move(socket));
      } else if (make_room()) {
        if (uint64_t n = room_notes_.count()) note_closed_for_room(n);
        start(std::move(socket));
      } else {
        Q2_DEBUG(kTarget, "closing a new connection: the service is working on every connection's request");
        ++closed_for_room_[newcomer];
        socket.close(ec);
        if (uint64_t n = room_notes_.count()) note_closed_for_room(n);
      }
    } else if (descriptors_exhausted(ec)) {
      // The pending connection stays in the backlog; try again once some
      // descriptors may have been released.
      if (!exhausted)
        Q2_WARN(kTarget, "error accepting connection: {}; retrying every {} ms", io_error(ec).display(),
                kAcceptRetryPause.count());
      exhausted = true;
      retry_timer_.expires_after(kAcceptRetryPause);
      co_await retry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    } else if (connection_attempt_failed(ec)) {
      Q2_DEBUG(kTarget, "error accepting connection: {}", io_error(ec).display());
    } else {
      co_return q2::Err(server_error("error accepting connection", ec));
    }
  }
}

void UiHttpServer::start(tcp::socket socket) {
  close_on_exec(socket.native_handle());
  uint64_t id = next_connection_++;
  auto conn = std::make_shared<Connection>(shared_from_this(), id, std::move(socket));
  connections_.emplace(id, Entry{conn});
  asio::co_spawn(io_, Connection::run(std::move(conn)), [self = shared_from_this(), id](std::exception_ptr e) {
    if (!e) return;
    self->connection_ended(id);  // its own end was skipped
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      Q2_ERROR(kTarget, "connection {} ended by an exception: {}", id, x.what());
    } catch (...) {
      Q2_ERROR(kTarget, "connection {} ended by an exception", id);
    }
  });
}

size_t UiHttpServer::open_connections() const {
  return std::ranges::count_if(connections_, [](const auto& entry) { return !entry.second.closed_for_room; });
}

void UiHttpServer::connection_ended(uint64_t id) {
  connections_.erase(id);
  if (draining_ && connections_.empty()) drain_timer_.cancel();
}

bool UiHttpServer::make_room() {
  using Phase = Connection::Phase;
  // Ranks, most expendable first. A connection whose request the service
  // is working on is never closed: it is a client at work (a callback
  // waiting for room carries an operator's command, whose answer would be
  // lost, and a retry would apply it twice), while a closed event stream
  // or idle connection costs its browser only a reconnect. Once its answer
  // is being written it waits on its client alone, and one that takes
  // nothing holds its place no longer than any other stalled write.
  enum Rank : size_t { old_reader, idle, writer, quiet, young_reader, kRanks };
  static constexpr std::array<RoomKind, kRanks> kKindOfRank = {without_request, idle_kept_alive, write_under_way,
                                                               quiet_stream, without_request};
  std::array<Entry*, kRanks> best{};
  std::array<Clock::time_point, kRanks> key{};
  size_t young = 0;
  const auto now = Clock::now();
  for (auto& [id, entry] : connections_) {
    if (entry.closed_for_room) continue;
    auto c = entry.connection.lock();
    if (!c) continue;  // its end unlists it
    Rank rank{};
    Clock::time_point k = c->since();
    auto progress = c->write_progress();
    switch (c->phase()) {
      case Phase::reading:
        rank = now - k < kNewcomerGrace ? young_reader : old_reader;
        young += rank == young_reader;
        break;
      case Phase::idle:
        rank = idle;
        break;
      case Phase::stream:
      case Phase::writing:
        // By when the client last took a byte; a stream with nothing to
        // write by its age.
        rank = progress ? writer : quiet;
        if (progress) k = *progress;
        break;
      case Phase::working:
        continue;
    }
    if (!best[rank] || k < key[rank]) {
      best[rank] = &entry;
      key[rank] = k;
    }
  }
  // More young readers than a browser opens at once: the oldest of them
  // is not one of the newest, and goes first.
  if (young > kNewcomers && !best[old_reader]) best[old_reader] = best[young_reader];
  size_t rank = 0;
  while (rank < kRanks && !best[rank]) ++rank;
  if (rank == kRanks) return false;
  Entry* victim = best[rank];
  auto c = victim->connection.lock();
  const RoomKind kind = kKindOfRank[rank];
  static constexpr std::array<const char*, kRoomKinds - 1> kKinds = {"it had not sent a whole request", "it was idle",
                                                                     "its client was not taking a write",
                                                                     "an event stream with nothing to write"};
  Q2_DEBUG(kTarget, "closing connection {} to make room for a new one: {}", c->id(), kKinds[kind]);
  ++closed_for_room_[kind];
  // It stays listed until its coroutine ends (at once: every wait of its
  // phase ends with the socket), but no longer counts as open.
  victim->closed_for_room = true;
  c->close();
  return true;
}

void UiHttpServer::note_closed_for_room(uint64_t n) {
  Q2_WARN(kTarget,
          "{} connections open, the most this server keeps; closed {} since the last note ({} without a whole "
          "request, {} idle, {} with a write under way and {} event streams with nothing to write to make room for "
          "new ones, {} new ones while the service was working on every connection's request)",
          limits_.max_connections, n, closed_for_room_[without_request], closed_for_room_[idle_kept_alive],
          closed_for_room_[write_under_way], closed_for_room_[quiet_stream], closed_for_room_[newcomer]);
  closed_for_room_ = {};
}

void UiHttpServer::stop_accepting() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
}

asio::awaitable<void> UiHttpServer::finish_connections(std::chrono::milliseconds grace) {
  auto self = shared_from_this();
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
  for (auto& [id, entry] : connections_)
    if (auto c = entry.connection.lock()) open.push_back(std::move(c));
  for (auto& c : open) c->close();
}

}  // namespace ui_server
