#pragma once
// In-process HTTP clients for load: many event streams read on one thread,
// and keep-alive callback posters.
#include <utility>  // before any Boost.Asio header

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ui_server_test {

// `n` event streams on 127.0.0.1:port, each counting its "pavo_backend"
// events, read by one thread of their own.
class StreamClients {
 public:
  StreamClients(uint16_t port, size_t n, std::string cookie);
  ~StreamClients();  // closes every stream

  size_t size() const { return streams_.size(); }
  // Streams that have seen at least `n` events.
  size_t streams_with(size_t n) const;
  // Streams whose connection ended (closed by the server or failed).
  size_t ended() const;
  void close_all();

 private:
  struct Stream;
  void start(Stream& s);
  static void read_more(Stream& s);

  boost::asio::io_context io_;
  std::vector<std::unique_ptr<Stream>> streams_;
  uint16_t port_;
  std::string request_;
  std::thread thread_;
};

// Posts `count` callbacks over one keep-alive connection; returns how many
// were answered 200.
size_t post_callbacks(uint16_t port, const std::string& cookie, const std::string& body, size_t count);

// GETs `path` `count` times over one keep-alive connection with a client
// cookie; returns how many were answered 200 and adds the bodies' bytes to
// `body_bytes`.
size_t get_files(uint16_t port, const std::string& path, size_t count, size_t& body_bytes);

}  // namespace ui_server_test
