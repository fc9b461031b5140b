#pragma once
// The socket that carries detection datagrams to the coordinating node:
// a Unix datagram socket for "file://<path>", UDP for "host:port". Sends
// never wait: a datagram the socket cannot take at once is dropped.
#include <cstdint>
#include <span>
#include <string_view>

#include "common/unique_fd.h"
#include "tracker/error.h"

namespace tracker {

class OutputSocket {
 public:
  enum class Family : uint8_t { Udp, Unix };

  // Opens and connects the socket for a listen address; kind IoError on
  // any failure (no descriptor stays open).
  static TrackerResult<OutputSocket> open(std::string_view listen_address);

  OutputSocket(OutputSocket&&) noexcept = default;
  OutputSocket& operator=(OutputSocket&&) noexcept = default;

  // Sends one datagram. A full socket (or one too small for the datagram)
  // drops it with the warning "dropping socket data" and succeeds; a short
  // send is IncompleteSend; any other failure is logged and is IoError.
  TrackerStatus send(std::span<const uint8_t> datagram);

  Family family() const { return family_; }
  int fd() const { return fd_.get(); }

 private:
  OutputSocket(q2::UniqueFd fd, Family family) : fd_(std::move(fd)), family_(family) {}
  q2::UniqueFd fd_;
  Family family_;
};

}  // namespace tracker
