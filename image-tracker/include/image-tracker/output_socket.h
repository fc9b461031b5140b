#pragma once
// The socket that carries detection datagrams to the coordinating node:
// a Unix datagram socket for "file://<path>", UDP for "host:port". Sends
// never wait: a datagram the socket cannot take at once is dropped.
#include <cstdint>
#include <span>
#include <string_view>

#include "image-tracker/error.h"

namespace image_tracker {

class OutputSocket {
 public:
  enum class Family : uint8_t { Udp, Unix };

  // Opens and connects the socket for a listen address; kind IoError on
  // any failure (no descriptor stays open).
  static TrackerResult<OutputSocket> open(std::string_view listen_address);

  OutputSocket(OutputSocket&& o) noexcept : fd_(o.fd_), family_(o.family_) { o.fd_ = -1; }
  OutputSocket& operator=(OutputSocket&& o) noexcept;
  OutputSocket(const OutputSocket&) = delete;
  OutputSocket& operator=(const OutputSocket&) = delete;
  ~OutputSocket();

  // Sends one datagram. A full socket (or one too small for the datagram)
  // drops it with the warning "dropping socket data" and succeeds; a short
  // send is IncompleteSend; any other failure is logged and is IoError.
  TrackerStatus send(std::span<const uint8_t> datagram);

  Family family() const { return family_; }
  int fd() const { return fd_; }

 private:
  OutputSocket(int fd, Family family) : fd_(fd), family_(family) {}
  int fd_;
  Family family_;
};

}  // namespace image_tracker
