/*
 * Implements a blocking TCP client on loopback that connects once in its constructor. Every read
 * goes through read_some, which polls for up to a given wait and appends whatever arrives to
 * received_. The wait_* helpers loop over read_some in 50 ms steps until their condition, a close
 * or a deadline. reset sets a zero linger so that close sends a reset.
 */
#include "raw_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ui_server_test {

RawClient::RawClient(uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, so the buffer size is in place when the connection is made.
  if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The descriptor stays open when connect fails, until reset or the destructor closes it.
  connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::reset() {
  if (fd_ < 0) return;
  linger hard{1, 0};  // closing with nothing to linger for sends a reset
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  fd_ = -1;
}

bool RawClient::send(std::string_view bytes) {
  // A short write counts as failure; MSG_NOSIGNAL makes a closed peer give an error rather than
  // SIGPIPE.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawClient::read_some(std::chrono::milliseconds wait, size_t max) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or a poll error returns true: nothing arrived, but the connection is not known to be
  // closed.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  size_t old = received_.size();
  // The buffer grows by max and is cut back to what came. For example, with 1000 bytes held, a
  // recv of 300 leaves 1300; end of stream (0) or an error (-1) keeps nothing.
  received_.resize(old + max);
  ssize_t n = ::recv(fd_, received_.data() + old, max, 0);
  received_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  return n > 0;
}

bool RawClient::wait_closed(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end)
    if (!read_some(std::chrono::milliseconds(50))) return true;
  return false;
}

bool RawClient::wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // Checked before each read, so a needle that has already arrived returns true at once.
  while (received_.find(needle) == std::string::npos)
    if (std::chrono::steady_clock::now() > end || !read_some(std::chrono::milliseconds(50))) return false;
  return true;
}

bool RawClient::wait_for_size(size_t n, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (received_.size() < n)
    if (std::chrono::steady_clock::now() > end || !read_some(std::chrono::milliseconds(50), 1 << 20)) return false;
  return true;
}

}  // namespace ui_server_test
