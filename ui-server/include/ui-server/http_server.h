#pragma once
// The browser UI's HTTP/1.1 server on the main event loop: accepts TCP
// connections and serves each with the UiHttpService.
//
// Per connection: requests are read by RequestParser, every part of them
// bounded (request_parser.h: 431, 400 or 413 beyond, and the connection
// closes), answers are written in order (keep-alive), and an event stream
// is written chunk by chunk until it ends. While a stream is open the
// connection watches its socket, so a client that goes away closes the
// stream at once (every sender then sees Closed). However a stream's
// connection ends, it lets go of the stream then, which runs the stream's
// watcher (ChunkSender::on_end): the tables of streams forget it at once.
//
// Slow or idle clients cannot hold the server (ServerLimits): each request
// must arrive whole within `request_read` of its beginning, whatever its
// shape and however fast its bytes come, a kept-alive connection may wait
// `keep_alive_idle` for its next request, and a write may go `write_stall`
// without progress. An open event stream has no time limit of its own: it
// lives as long as its client keeps reading.
//
// Nor can a client that sends where nothing more is expected: a refused
// request's connection stays open at most one second by the clock after
// the answer (less when its client goes first or it is closed to make
// room), reading (and dropping) no more than a few tens of KiB of what
// comes meanwhile, so that it costs about what accepting it did; and an
// event stream whose client sends more than kMaxEventStreamInput bytes
// after its request is closed (a browser sends nothing there).
//
// At most `max_connections` are open at once, and a full server never
// locks a browser out: it keeps accepting, and for each new connection it
// closes the open one least worth keeping, in this order:
//   1. one whose request (the first, or a later one on a kept-alive
//      connection) is not yet whole, oldest first by when that request
//      began (but the newest few, for their first second, only after the
//      event streams: a browser opens several connections at once);
//   2. a kept-alive one waiting for its next request, idle longest first;
//   3. one with a write under way, an answer or an event stream, the one
//      whose client has taken nothing for longest first (a client that
//      reads nothing holds its place only this long);
//   4. an event stream with nothing to write, oldest first.
// One whose request the service is working on (from its last byte read
// until its answer starts to be written; a callback waiting for room
// carries an operator's command) is never closed to make room: when all
// are, the new connection is closed instead. A closed connection stays
// listed until its coroutine ends, but no longer counts as open. Browsers
// reconnect a lost event stream by themselves and resend a request on a
// kept-alive connection closed under them. A warning line tells of the
// closing, at most once a minute.
//
//   auto server = UiHttpServer::bind(io, endpoint, service).value();
//   co_spawn(io, server->accept_loop(), ...);      // until stop_accepting()
//   ...
//   server->stop_accepting();
//   co_await server->finish_connections(1s);       // then ends the rest
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "common/drop_warning.h"
#include "common/result.h"
#include "ui-server/error.h"
#include "ui-server/request_parser.h"
#include "ui-server/ui_http_service.h"

namespace ui_server {

// What a client may send on its event stream after the request, in bytes;
// past it the stream is closed.
inline constexpr size_t kMaxEventStreamInput = 4096;

// The most connections the server keeps open, from the process's soft
// descriptor limit (RLIMIT_NOFILE): a quarter of it, counted at most up to
// FD_SETSIZE (1024), and at least 1; 256 at 1024 and above. Every
// connection holds a descriptor; the bulk stays with the rest of the
// program (camera, ROS link, movie and tracking files), and since
// descriptors are handed out lowest first, the UI never pushes the others'
// numbers past FD_SETSIZE, which code built on select(2) (in OpenSSL and
// APR, for one) cannot use.
size_t default_connection_cap();

struct ServerLimits {
  // From a new connection, or from the first byte after an idle kept-alive
  // connection, to the request's last body byte. Browsers send a request
  // at once; this bounds what a client that sends nothing, a header a byte
  // at a time, or an endless chunked body, can hold.
  std::chrono::milliseconds request_read = std::chrono::seconds(10);
  // Longest wait for the next request on a kept-alive connection. Browsers
  // open a new connection (or resend) when an idle one was closed.
  std::chrono::milliseconds keep_alive_idle = std::chrono::seconds(30);
  // Longest time a write may make no progress at all (a client that stopped
  // reading). Any byte taken by the client starts the time afresh, so a
  // slow event stream is never cut.
  std::chrono::milliseconds write_stall = std::chrono::seconds(60);
  // Most connections open at once; 0 takes default_connection_cap(). When
  // full, a new connection takes the place of the one least worth keeping.
  size_t max_connections = 0;
};

class UiHttpServer : public std::enable_shared_from_this<UiHttpServer> {
 public:
  // Binds and listens (port 0: a free port). Fails with an HttpError that
  // carries the system error (address in use, not local, no permission).
  static q2::Result<std::shared_ptr<UiHttpServer>, PavoBackendError> bind(
      boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint, UiHttpService service,
      ServerLimits limits = {});

  boost::asio::ip::tcp::endpoint local_endpoint() const { return listen_endpoint_; }

  // Accepts and serves connections until stop_accepting(). With
  // `max_connections` open, each accepted connection first closes the one
  // least worth keeping, or is closed itself when the service is working
  // on every open one's request (above); running out of file descriptors pauses
  // accepting for 100 ms and retries; errors of a single connection attempt
  // are skipped. Returns an error only when the listener itself fails.
  boost::asio::awaitable<q2::Status<PavoBackendError>> accept_loop();
  // Closes the listener: no further connection is accepted.
  void stop_accepting();
  // Waits until every connection has ended or `grace` has passed, then ends
  // the connections still open.
  boost::asio::awaitable<void> finish_connections(std::chrono::milliseconds grace);
  // Ends every open connection now (their event streams close).
  void close_connections();

  // Connections open: listed, less those closed to make room whose
  // coroutines have not ended yet.
  size_t open_connections() const;
  const ServerLimits& limits() const { return limits_; }

  UiHttpServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, UiHttpService service,
               ServerLimits limits);

 private:
  class Connection;
  struct Entry {
    std::weak_ptr<Connection> connection;
    bool closed_for_room = false;
  };
  void start(boost::asio::ip::tcp::socket socket);
  void connection_ended(uint64_t id);
  // Closes the connection least worth keeping (the server is full); false
  // when the service is working on every open one's request.
  bool make_room();
  void note_closed_for_room(uint64_t n);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint listen_endpoint_;
  UiHttpService service_;
  ServerLimits limits_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer drain_timer_;
  // Connections closed to make room: the rate limit of the warning line,
  // and how many since the last line of each kind (RoomKind).
  enum RoomKind : size_t { without_request, idle_kept_alive, write_under_way, quiet_stream, newcomer, kRoomKinds };
  q2::DropWarning room_notes_;
  std::array<uint64_t, kRoomKinds> closed_for_room_{};
  bool draining_ = false;
  uint64_t next_connection_ = 0;
  std::unordered_map<uint64_t, Entry> connections_;
};

}  // namespace ui_server
