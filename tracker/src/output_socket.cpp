#include "tracker/output_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "common/int_parse.h"
#include "common/log.h"
#include "tracker/log_target.h"

namespace tracker {
namespace {

constexpr std::string_view kFilePrefix = "file://";

ImageTrackerError io_error(q2::IoError e) { return ImageTrackerError(ImageTrackerErrorKind(std::move(e))); }
ImageTrackerError last_io_error() { return io_error(q2::IoError::last()); }
// A custom IoError for bad address text, as opposed to one read from errno.
ImageTrackerError input_error(std::string text) { return io_error(q2::IoError::custom(std::move(text))); }

// The smallest non-zero send time-out: 1 ns requested, 1 us in the option.
TrackerStatus set_min_send_timeout(int fd) {
  timeval tv{0, 1};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return q2::Err(last_io_error());
  return {};
}

// make builds the OutputSocket from the connected descriptor and the family.
TrackerResult<OutputSocket> open_unix(std::string_view path, auto make) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  constexpr size_t cap = sizeof addr.sun_path;
  // A leading NUL byte marks an abstract socket name, which the address length below counts
  // without a terminator.
  const bool abstract = !path.empty() && path.front() == '\0';
  if (abstract && path.size() > cap) return q2::Err(input_error("path must be no longer than SUN_LEN"));
  if (path.size() >= cap) return q2::Err(input_error("path must be shorter than SUN_LEN"));

  // A datagram socket, so once it is connected, send needs no destination address.
  q2::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return q2::Err(last_io_error());
  Q2_TRY_VOID(set_min_send_timeout(fd.get()));
  std::memcpy(addr.sun_path, path.data(), path.size());
  // The length covers the copied bytes; a filesystem path adds one for the NUL that the zeroed
  // addr already holds after it, since size < cap was checked. For example, /tmp/s gives
  // offsetof(sun_path) + 7, and an empty path gives just the offset.
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (!path.empty() && !abstract) ++len;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) return q2::Err(last_io_error());
  return make(std::move(fd), OutputSocket::Family::Unix);
}

// The deleter frees the getaddrinfo list on every return path.
struct AddrInfoFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// "host:port" (IPv6 literals in brackets) through the system's resolver.
TrackerResult<AddrList> resolve(std::string_view text) {
  // The last colon splits host from port, so the colons inside [::1]:9000 stay in the host, which
  // then loses its brackets to become ::1.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return q2::Err(input_error("invalid socket address"));
  std::string_view host = text.substr(0, colon);
  auto port = q2::parse_int<uint16_t>(text.substr(colon + 1));
  if (!port.ok()) return q2::Err(input_error("invalid port value"));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  // The port string is decimal text from to_string, so AI_NUMERICSERV skips any service-name
  // lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string host_z(host);
  const std::string port_z = std::to_string(port.value());
  int rc = ::getaddrinfo(host_z.c_str(), port_z.c_str(), &hints, &res);
  // EAI_SYSTEM means the cause is in errno; other codes get gai_strerror's text.
  if (rc == EAI_SYSTEM) return q2::Err(last_io_error());
  if (rc != 0) return q2::Err(input_error(std::string("failed to lookup address information: ") + ::gai_strerror(rc)));
  if (!res) return q2::Err(input_error("could not resolve to any addresses"));
  return AddrList(res);
}

// Port 0; the address itself only when it is a loopback address.
sockaddr_storage local_bind_address(const addrinfo& first, socklen_t* len) {
  // local is zeroed, so port 0 lets the system choose the port, and a non-loopback target binds to
  // the wildcard address.
  sockaddr_storage local{};
  if (first.ai_family == AF_INET6) {
    auto in6 = *reinterpret_cast<const sockaddr_in6*>(first.ai_addr);
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) out.sin6_addr = in6.sin6_addr;
    std::memcpy(&local, &out, sizeof out);
    *len = sizeof out;
  } else {
    auto in4 = *reinterpret_cast<const sockaddr_in*>(first.ai_addr);
    sockaddr_in out{};
    out.sin_family = AF_INET;
    if ((ntohl(in4.sin_addr.s_addr) >> 24) == 127) out.sin_addr = in4.sin_addr;
    std::memcpy(&local, &out, sizeof out);
    *len = sizeof out;
  }
  return local;
}

TrackerResult<OutputSocket> open_udp(std::string_view text, auto make) {
  // Only the first resolved address decides the socket family and the local bind address.
  Q2_TRY(AddrList first, resolve(text));
  socklen_t local_len = 0;
  sockaddr_storage local = local_bind_address(*first, &local_len);

  q2::UniqueFd fd(::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return q2::Err(last_io_error());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), local_len) != 0) return q2::Err(last_io_error());
  Q2_TRY_VOID(set_min_send_timeout(fd.get()));

  // The name is resolved again and each address is tried in order. The first that connects wins;
  // if none does, the errno of the last attempt is returned.
  Q2_TRY(AddrList again, resolve(text));
  int last_errno = 0;
  for (const addrinfo* a = again.get(); a; a = a->ai_next) {
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return make(std::move(fd), OutputSocket::Family::Udp);
    last_errno = errno;
  }
  return q2::Err(io_error(q2::IoError::from_errno(last_errno)));
}

}  // namespace

TrackerResult<OutputSocket> OutputSocket::open(std::string_view listen_address) {
  // open_unix and open_udp build the socket through this factory.
  auto make = [](q2::UniqueFd fd, Family f) -> TrackerResult<OutputSocket> { return OutputSocket(std::move(fd), f); };
  if (listen_address.starts_with(kFilePrefix)) return open_unix(listen_address.substr(kFilePrefix.size()), make);
  return open_udp(listen_address, make);
}

TrackerStatus OutputSocket::send(std::span<const uint8_t> datagram) {
  ssize_t n;
  // Retried only when a signal interrupts the call. MSG_DONTWAIT keeps it from waiting for buffer
  // space, and MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
  do {
    n = ::send(fd_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    // A count short of the datagram's size is reported as IncompleteSend.
    if (static_cast<size_t>(n) != datagram.size())
      return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::IncompleteSend));
    return {};
  }
  const int e = errno;
  // A full send buffer or a datagram too large for the socket loses only this datagram: a warning
  // is logged and the call still succeeds.
  if (e == EAGAIN || e == EWOULDBLOCK || e == EMSGSIZE) {
    Q2_WARN(kTrackerTarget, "dropping socket data");
    return {};
  }
  q2::IoError err = q2::IoError::from_errno(e);
  // Any other errno is logged and also returned to the caller.
  Q2_ERROR(kTrackerTarget, "error sending socket data: {}", err.display());
  return q2::Err(io_error(std::move(err)));
}

}  // namespace tracker
