#pragma once
// Receiving ends for the output socket's tests: a bound Unix datagram
// socket in a fresh temporary directory, or a UDP socket on loopback.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/temp_dir.h"

namespace tracker::testing {

class SocketPeer {
 public:
  static SocketPeer unix_peer() {
    SocketPeer p;
    // The directory lives in dir_, so the socket path stays valid for as long as the peer does.
    p.dir_.emplace("trk-peer");
    std::string path = (*p.dir_ / "sock").string();
    p.fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copying at most one byte less than sun_path leaves the zeroed last byte as the terminator. A
    // longer path is cut short silently.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    // A failed bind aborts the test binary instead of handing back a peer that cannot receive.
    if (::bind(p.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    p.address_ = "file://" + path;
    return p;
  }
  static SocketPeer udp_peer() {
    SocketPeer p;
    p.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zeroed struct, so the kernel picks a free one, and getsockname
    // reads it back.
    if (::bind(p.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(p.fd_, reinterpret_cast<sockaddr*>(&a), &len);
    p.address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return p;
  }

  // Setting the source's fd_ to -1 keeps its destructor from closing the socket this object now
  // owns.
  SocketPeer(SocketPeer&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), dir_(std::move(o.dir_)), address_(std::move(o.address_)) {}
  ~SocketPeer() {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& address() const { return address_; }
  int fd() const { return fd_; }

  // The next datagram, waiting at most `timeout_ms`.
  std::optional<std::vector<uint8_t>> receive(int timeout_ms = 10'000) {
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout (0) and an error (-1) both give nullopt.
    if (::poll(&pfd, 1, timeout_ms) != 1) return std::nullopt;
    // The buffer is 64 KiB and is then shrunk to the byte count that recv reports.
    std::vector<uint8_t> buf(65536);
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  // True when nothing is waiting.
  bool empty() {
    pollfd pfd{fd_, POLLIN, 0};
    // A zero timeout returns at once. A poll error also reads as "not empty".
    return ::poll(&pfd, 1, 0) == 0;
  }

 private:
  // Peers come only from unix_peer() and udp_peer().
  SocketPeer() = default;
  int fd_ = -1;
  std::optional<q2::testing::TempDir> dir_;  // a Unix peer's
  std::string address_;
};

}  // namespace tracker::testing
