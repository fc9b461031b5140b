// TCPROS service calls on a connection of their own, with a deadline.
#include "ros-link/service_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>

#include "common/int_parse.h"
#include "common/io_error.h"
#include "tcpros.h"

namespace ros_link {
namespace {

using Clock = std::chrono::steady_clock;
using Text = q2::Result<q2::Unit, std::string>;

// One TCP connection to one peer. A single deadline covers connecting and every send and receive.
// fd_ is -1 until a connect succeeds, and the destructor closes it. Copying is deleted so that
// only one object ever closes the descriptor.
class Connection {
 public:
  Connection(std::string peer, Clock::time_point deadline, std::chrono::milliseconds timeout)
      : peer_(std::move(peer)), deadline_(deadline), timeout_(timeout) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Tries the addresses from getaddrinfo in order and keeps the first that connects. On failure
  // the error carries the last attempt's reason, or "no address" when the list was empty.
  Text connect(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    auto service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) return q2::Err(fmt::format("could not resolve {}: {}", host, ::gai_strerror(rc)));
    std::string last = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      auto r = try_connect(ai);
      if (r) break;
      last = std::move(r).error();
    }
    ::freeaddrinfo(res);
    // fd_ is still -1 only when every attempt failed, because each failed attempt either never
    // opened a socket or was reset by fail_connect.
    if (fd_ < 0) return q2::Err(fmt::format("could not connect to {}: {}", peer_, last));
    return q2::Unit{};
  }

  // `more`: further bytes follow at once (sent in one segment with them).
  Text write_all(std::span<const uint8_t> bytes, bool more = false) {
    size_t done = 0;
    while (done < bytes.size()) {
      // The socket is non-blocking, so a full send buffer gives EAGAIN, and the loop then waits
      // for POLLOUT within the deadline. MSG_NOSIGNAL makes a closed peer report an error instead
      // of raising SIGPIPE.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Q2_TRY_VOID(wait(POLLOUT));
        continue;
      }
      return q2::Err(fmt::format("could not send to {}: {}", peer_, q2::IoError::last().display()));
    }
    return q2::Unit{};
  }

  // Loops until exactly len bytes have arrived. A zero return means the peer closed before the
  // answer was complete. EAGAIN waits for POLLIN against the same shared deadline.
  Text read_exact(uint8_t* out, size_t len) {
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::recv(fd_, out + done, len - done, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n == 0) return q2::Err(fmt::format("connection closed by {} before the whole answer", peer_));
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Q2_TRY_VOID(wait(POLLIN));
        continue;
      }
      return q2::Err(fmt::format("could not read from {}: {}", peer_, q2::IoError::last().display()));
    }
    return q2::Unit{};
  }

  q2::Result<uint32_t, std::string> read_u32() {
    uint8_t b[4];
    Q2_TRY_VOID(read_exact(b, 4));
    return tcpros::get_u32(b);
  }

  // A block announced by a u32 length; the buffer grows only as bytes
  // arrive, so a false length costs nothing before it is refused.
  q2::Result<std::vector<uint8_t>, std::string> read_block(uint32_t cap, const char* what) {
    Q2_TRY(uint32_t len, read_u32());
    if (len > cap)
      return q2::Err(fmt::format("{} announced a {} of {} bytes, more than the limit of {}", peer_, what, len, cap));
    std::vector<uint8_t> out;
    // The buffer grows by at most 64 KiB per step. For example, an announced 200000 bytes are read
    // as 65536, 65536, 65536 and then 3392.
    constexpr size_t kChunk = 64 * 1024;
    while (out.size() < len) {
      size_t at = out.size();
      out.resize(at + std::min<size_t>(kChunk, len - at));
      Q2_TRY_VOID(read_exact(out.data() + at, out.size() - at));
    }
    return out;
  }

 private:
  // Connects without blocking. EINPROGRESS means the connect is pending: the socket becoming
  // writable within the deadline ends the wait, and SO_ERROR then says whether the connect worked.
  // fd_ is set before waiting because wait polls fd_.
  Text try_connect(const addrinfo* ai) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return q2::Err(q2::IoError::last().display());
    fd_ = fd;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return q2::Unit{};
    if (errno != EINPROGRESS) return fail_connect(q2::IoError::last().display());
    auto w = wait(POLLOUT);
    if (!w) return fail_connect(std::move(w).error());
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail_connect(q2::IoError::from_errno(err).display());
    return q2::Unit{};
  }

  // Closes the socket and resets fd_ to -1, so the destructor does not close it again and connect
  // sees that this attempt failed.
  Text fail_connect(std::string why) {
    ::close(fd_);
    fd_ = -1;
    return q2::Err(std::move(why));
  }

  // Each poll waits for the time left, rounded up to whole milliseconds so a fraction is not cut
  // to zero, and capped at 60000 ms. EINTR retries with the time recomputed. A ready result also
  // covers error or hang-up events, which the following send, recv or SO_ERROR then reports. The
  // timeout message quotes the configured timeout.
  Text wait(short events) {
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, events, 0};
      int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60'000)));
      if (rc > 0) return q2::Unit{};
      if (rc < 0 && errno != EINTR) return q2::Err(q2::IoError::last().display());
    }
    return q2::Err(fmt::format("no answer from {} within {} ms", peer_, timeout_.count()));
  }

  int fd_ = -1;
  std::string peer_;
  Clock::time_point deadline_;
  std::chrono::milliseconds timeout_;
};

// Returns the first field with this key, or null if there is none; later duplicates are ignored.
const std::string* field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace

// Produces a u32 total length followed by each field as a u32 length and "key=value". The first
// four bytes are reserved and filled in last. For example, a single callerid=/a field is 11 bytes,
// so the body is 15 bytes and the output is 19 bytes, starting 15 0 0 0.
std::vector<uint8_t> encode_connection_header(std::span<const std::pair<std::string_view, std::string_view>> fields) {
  std::vector<uint8_t> out(4);
  for (const auto& [k, v] : fields) {
    tcpros::put_u32(out, static_cast<uint32_t>(k.size() + 1 + v.size()));
    out.insert(out.end(), k.begin(), k.end());
    out.push_back('=');
    out.insert(out.end(), v.begin(), v.end());
  }
  uint32_t body = static_cast<uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(body >> (8 * i));
  return out;
}

// Takes the body without its leading length. Each field is split at its first '=', so a value may
// itself contain '='. An empty body gives no fields.
q2::Result<std::vector<std::pair<std::string, std::string>>, std::string> decode_connection_header(
    std::span<const uint8_t> body) {
  std::vector<std::pair<std::string, std::string>> fields;
  tcpros::Reader r(body);
  while (r.left() > 0) {
    std::string f;
    if (!r.string(&f)) return q2::Err(std::string("connection header field runs past the header's end"));
    auto eq = f.find('=');
    if (eq == std::string::npos) return q2::Err("connection header field without '=': " + f.substr(0, 64));
    fields.emplace_back(f.substr(0, eq), f.substr(eq + 1));
  }
  return fields;
}

// Only opens a connection within the timeout; the destructor closes it again.
q2::Result<q2::Unit, std::string> check_tcp_reachable(const std::string& host, uint16_t port,
                                                      std::chrono::milliseconds timeout) {
  Connection conn(fmt::format("{}:{}", host, port), Clock::now() + timeout, timeout);
  return conn.connect(host, port);
}

q2::Result<ServiceClient, std::string> ServiceClient::from_uri(ServiceSpec spec, std::string resolved_name,
                                                               std::string caller_id, std::string_view uri) {
  constexpr std::string_view kScheme = "rosrpc://";
  if (!uri.starts_with(kScheme)) return q2::Err("service address is not rosrpc://: " + std::string(uri));
  auto hostport = uri.substr(kScheme.size());
  if (!hostport.empty() && hostport.back() == '/') hostport.remove_suffix(1);
  auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return q2::Err("service address has no host and port: " + std::string(uri));
  auto port = q2::parse_int<uint16_t>(hostport.substr(colon + 1));
  if (!port) return q2::Err("service address has a bad port: " + std::string(uri));
  auto host = hostport.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ServiceClient c;
  c.spec_ = spec;
  c.name_ = std::move(resolved_name);
  c.caller_id_ = std::move(caller_id);
  c.host_ = std::string(host);
  c.port_ = *port;
  return c;
}

// Uses a new connection for each call, with one deadline over the whole exchange. It sends the
// connection header, then reads the service's header: an "error" field fails the call with its
// text, and a missing callerid also fails it. It then sends the length and the request, and reads
// an ok byte followed by a length-prefixed block.
q2::Result<std::vector<uint8_t>, std::string> ServiceClient::call(std::span<const uint8_t> request,
                                                                  std::chrono::milliseconds timeout) const {
  Connection conn(fmt::format("{}:{}", host_, port_), Clock::now() + timeout, timeout);
  Q2_TRY_VOID(conn.connect(host_, port_));

  const std::pair<std::string_view, std::string_view> fields[] = {
      {"callerid", caller_id_}, {"service", name_}, {"md5sum", spec_.md5sum}, {"type", spec_.type}};
  Q2_TRY_VOID(conn.write_all(encode_connection_header(fields)));

  Q2_TRY(auto header_body, conn.read_block(kMaxServiceHeaderBytes, "connection header"));
  Q2_TRY(auto header, decode_connection_header(header_body));
  if (auto* err = field(header, "error")) return q2::Err(*err);
  if (!field(header, "callerid")) return q2::Err(std::string("the service's connection header has no callerid"));

  std::vector<uint8_t> length;
  tcpros::put_u32(length, static_cast<uint32_t>(request.size()));
  // MSG_MORE on the length lets it travel in one segment with a body that follows. An empty
  // request sends the length alone.
  Q2_TRY_VOID(conn.write_all(length, !request.empty()));
  Q2_TRY_VOID(conn.write_all(request));

  uint8_t ok = 0;
  Q2_TRY_VOID(conn.read_exact(&ok, 1));
  Q2_TRY(auto body, conn.read_block(kMaxServiceAnswerBytes, ok ? "answer" : "failure text"));
  // An ok byte of zero means the block is the service's failure text and not an answer.
  if (!ok) return q2::Err(std::string(body.begin(), body.end()));
  return body;
}

}  // namespace ros_link
