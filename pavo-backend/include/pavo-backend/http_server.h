#pragma once
// The browser UI's HTTP/1.1 server on the main event loop: accepts TCP
// connections and serves each with the UiHttpService.
//
// Per connection: requests are read with a 1 MiB body limit (413 beyond),
// answers are written in order (keep-alive), and an event stream is written
// chunk by chunk until it ends. While a stream is open the connection
// watches its socket, so a client that goes away closes the stream at once
// (every sender then sees Closed).
//
//   auto server = UiHttpServer::bind(io, endpoint, service).value();
//   co_spawn(io, server->accept_loop(), ...);      // until stop_accepting()
//   ...
//   server->stop_accepting();
//   co_await server->finish_connections(1s);       // then ends the rest
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "common/result.h"
#include "pavo-backend/error.h"
#include "pavo-backend/ui_http_service.h"

namespace pavo_backend {

// Largest request body taken in.
inline constexpr size_t kMaxRequestBody = 1024 * 1024;

class UiHttpServer : public std::enable_shared_from_this<UiHttpServer> {
 public:
  // Binds and listens (port 0: a free port). Fails with an HttpError that
  // carries the system error (address in use, not local, no permission).
  static q2::Result<std::shared_ptr<UiHttpServer>, PavoBackendError> bind(
      boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint, UiHttpService service);

  boost::asio::ip::tcp::endpoint local_endpoint() const { return listen_endpoint_; }

  // Accepts and serves connections until stop_accepting(). Running out of
  // file descriptors pauses accepting for 100 ms and retries; errors of a
  // single connection attempt are skipped. Returns an error only when the
  // listener itself fails.
  boost::asio::awaitable<q2::Status<PavoBackendError>> accept_loop();
  // Closes the listener: no further connection is accepted.
  void stop_accepting();
  // Waits until every connection has ended or `grace` has passed, then ends
  // the connections still open.
  boost::asio::awaitable<void> finish_connections(std::chrono::milliseconds grace);
  // Ends every open connection now (their event streams close).
  void close_connections();

  size_t open_connections() const { return connections_.size(); }

  UiHttpServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, UiHttpService service);

 private:
  class Connection;
  void start(boost::asio::ip::tcp::socket socket);
  void connection_ended(uint64_t id);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint listen_endpoint_;
  UiHttpService service_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer drain_timer_;
  bool draining_ = false;
  uint64_t next_connection_ = 0;
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> connections_;
};

}  // namespace pavo_backend
