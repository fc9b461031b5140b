#pragma once
// A plain TCP client on 127.0.0.1 for what curl will not send: requests cut
// short, repeated header lines, readers that stop.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui_server_test {

class RawClient {
 public:
  // `receive_buffer`: SO_RCVBUF in bytes (0: the system's).
  explicit RawClient(uint16_t port, int receive_buffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // False once the server has closed the connection.
  bool send(std::string_view bytes);
  // Reads what arrives within `wait`, at most `max` bytes. False when the
  // server closed the connection (end of stream or reset).
  bool read_some(std::chrono::milliseconds wait, size_t max = 65536);
  // Reads until the server closes the connection; false when `timeout`
  // passes first.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads until what has arrived contains `needle`; false when the
  // connection ends or `timeout` passes first.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads until `n` bytes in all have arrived; false when the connection
  // ends or `timeout` passes first.
  bool wait_for_size(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Ends the connection with a reset (RST) instead of an orderly close.
  void reset();
  const std::string& received() const { return received_; }
  size_t received_size() const { return received_.size(); }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

}  // namespace ui_server_test
