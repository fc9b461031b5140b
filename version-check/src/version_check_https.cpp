/*
 * Parses the version-check server's https URL into host, port and base path, and fetches one path
 * from that server over TLS as a coroutine. VersionCheckUrl::parse checks the scheme, then either
 * a bracketed IPv6 literal or a plain host name, then an optional nonzero port, and finally a path
 * with no query or fragment. version_check_url_text picks the URL text from the environment or
 * from the build. HttpsClient::create builds a TLS client context that verifies the peer against
 * the system CA store. Each get call then resolves, connects, handshakes, sends one GET and reads
 * one response, all under a single deadline taken from the limits.
 */
#include "version-check/version_check_https.h"

#include <openssl/ssl.h>
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>

#include "common/int_parse.h"

#ifndef Q2_VERSION_CHECK_URL
#error "Q2_VERSION_CHECK_URL (the built-in version-check server) must be defined by the build"
#endif

namespace version_check {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Accepts printable ASCII except ? and #, so blanks, control characters and DEL fail; bytes above
// 0x7F fail whether char is signed (negative, below ' ') or unsigned (not below 0x7F).
bool is_path_char(char c) { return c > ' ' && c < 0x7F && c != '?' && c != '#'; }

q2::Unexpected<VersionCheckUrl::Error> url_error(std::string text) {
  return q2::Err(VersionCheckUrl::Error{std::move(text)});
}

// The failing step's name comes first, so a failure reads as "connect: " followed by the system's
// message for the error code.
q2::Unexpected<HttpsError> step_error(std::string_view step, const boost::system::error_code& ec) {
  return q2::Err(HttpsError{std::string(step) + ": " + ec.message()});
}

}  // namespace

q2::Result<VersionCheckUrl, VersionCheckUrl::Error> VersionCheckUrl::parse(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() || !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
      }))
    return url_error("the URL must begin with https://");
  url.remove_prefix(kScheme.size());
  size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);

  VersionCheckUrl out;
  std::string_view port;
  // A leading [ marks an IPv6 literal; the brackets are dropped from host, and a zone index (%) is
  // refused even if the address parser accepts it.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return url_error("unclosed [ in the host");
    out.host = std::string(authority.substr(1, close - 1));
    boost::system::error_code ec;
    auto a = asio::ip::make_address_v6(out.host, ec);
    if (ec || out.host.find('%') != std::string::npos) return url_error("invalid IPv6 address");
    (void)a;
    // Only ":port" may follow the ]; "[::1]:4430" leaves port "4430", and a bare ":" is refused.
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return url_error("unexpected text after the host");
      port = rest.substr(1);
      if (port.empty()) return url_error("empty port");
    }
  } else {
    // Everything after the first colon is port text: "localhost:8443" gives host localhost and
    // port 8443.
    size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return url_error("empty port");
    }
    if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), is_host_char))
      return url_error("invalid host name");
  }
  if (!port.empty()) {
    // The port must parse as uint16_t and be nonzero, so 0, 65536 and x fail; it is stored as the
    // number's decimal text, and "443" is used when no port is given.
    auto n = q2::parse_int<uint16_t>(port);
    if (!n.ok() || *n == 0) return url_error("invalid port");
    out.port = std::to_string(*n);
  } else {
    out.port = "443";
  }
  if (!std::all_of(path.begin(), path.end(), is_path_char))
    return url_error("the path may not hold a query, a fragment, blanks or control characters");
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  out.base_path = std::string(path);
  return out;
}

std::string version_check_url_text() {
  // When the QUILLET2_VERSION_CHECK_URL environment variable is set, it overrides the built-in
  // URL; the text is returned unparsed.
  if (const char* v = std::getenv("QUILLET2_VERSION_CHECK_URL")) return v;
  return Q2_VERSION_CHECK_URL;
}

// Streams made in get borrow this context, so the client must stay alive while a get is running.
struct HttpsClient::Impl {
  ssl::context tls{ssl::context::tls_client};
};

HttpsClient::HttpsClient(VersionCheckUrl url, HttpsLimits limits, std::unique_ptr<Impl> impl)
    : url_(std::move(url)), limits_(limits), impl_(std::move(impl)) {}
HttpsClient::~HttpsClient() = default;

// The io_context argument is unused; a failure in any of the three context steps returns an
// HttpsError that names the step.
q2::Result<std::shared_ptr<HttpsClient>, HttpsError> HttpsClient::create(asio::io_context&, VersionCheckUrl url,
                                                                         HttpsLimits limits) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  // Turning off SSLv2, SSLv3, TLS 1.0 and TLS 1.1 leaves only TLS 1.2 and newer.
  impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                            ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                        ec);
  if (ec) return step_error("TLS options", ec);
  // The system's CA store; OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR here.
  impl->tls.set_default_verify_paths(ec);
  if (ec) return step_error("CA store", ec);
  // With verify_peer, a server certificate that does not chain to the CA store makes the handshake
  // in get fail.
  impl->tls.set_verify_mode(ssl::verify_peer, ec);
  if (ec) return step_error("TLS verify mode", ec);
  return std::shared_ptr<HttpsClient>(new HttpsClient(std::move(url), limits, std::move(impl)));
}

asio::awaitable<q2::Result<std::string, HttpsError>> HttpsClient::get(std::string path, std::string user_agent) {
  using asio::redirect_error;
  using asio::use_awaitable;
  auto ex = co_await asio::this_coro::executor;
  // One deadline covers resolve, connect, handshake, write and read together; it is not restarted
  // for each step.
  const auto deadline = std::chrono::steady_clock::now() + limits_.timeout;
  boost::system::error_code ec;

  // The resolver has no time-out of its own: a timer cancels it.
  tcp::resolver resolver(ex);
  asio::steady_timer resolve_limit(ex);
  resolve_limit.expires_at(deadline);
  // Cancelling the timer after the resolve finishes runs this handler with an error code, so the
  // resolver is left alone.
  resolve_limit.async_wait([&resolver](boost::system::error_code e) {
    if (!e) resolver.cancel();
  });
  auto endpoints = co_await resolver.async_resolve(url_.host, url_.port, redirect_error(use_awaitable, ec));
  resolve_limit.cancel();
  // An aborted resolve is reported as a time-out, because only the timer cancels the resolver
  // here.
  if (ec == asio::error::operation_aborted) co_return q2::Err(HttpsError{"resolve: timed out"});
  if (ec) co_return step_error("resolve", ec);

  beast::ssl_stream<beast::tcp_stream> stream(ex, impl_->tls);
  boost::system::error_code not_ip;
  // The comma expression only tests whether host parses as an address; the parsed address itself
  // is discarded.
  bool host_is_ip = (asio::ip::make_address(url_.host, not_ip), !not_ip);
  // SNI names the host (never an address literal); the certificate must name
  // the host (or carry the address).
  if (!host_is_ip && !SSL_set_tlsext_host_name(stream.native_handle(), url_.host.c_str()))
    co_return q2::Err(HttpsError{"TLS: cannot set the server name"});
  // host_name_verification checks the certificate against host during the handshake, so it must be
  // set before async_handshake.
  stream.set_verify_callback(ssl::host_name_verification(url_.host), ec);
  if (ec) co_return step_error("TLS", ec);

  // The tcp_stream's expiry applies to connect, handshake, write and read alike, so the remaining
  // time shrinks across them.
  beast::get_lowest_layer(stream).expires_at(deadline);
  // async_connect tries the resolved endpoints in turn until one of them accepts.
  co_await beast::get_lowest_layer(stream).async_connect(endpoints, redirect_error(use_awaitable, ec));
  if (ec) co_return step_error("connect", ec);
  co_await stream.async_handshake(ssl::stream_base::client, redirect_error(use_awaitable, ec));
  if (ec) co_return step_error("TLS handshake", ec);

  // HTTP/1.1 (11); the target is base_path followed by path, so "/api/v1" and "/version" give
  // "/api/v1/version".
  http::request<http::empty_body> req{http::verb::get, url_.base_path + path, 11};
  // An IPv6 host gets its brackets back, and a port other than 443 is appended: ::1 on 4430 gives
  // [::1]:4430, while example.org on 443 stays example.org.
  std::string host_header = host_is_ip && url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
  if (url_.port != "443") host_header += ":" + url_.port;
  req.set(http::field::host, host_header);
  req.set(http::field::user_agent, user_agent);
  co_await http::async_write(stream, req, redirect_error(use_awaitable, ec));
  if (ec) co_return step_error("write", ec);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body longer than body_limit makes the read fail, and that is reported as a read error.
  parser.body_limit(limits_.body_limit);
  co_await http::async_read(stream, buffer, parser, redirect_error(use_awaitable, ec));
  // The body is returned whatever the response's status code is.
  if (ec) co_return step_error("read", ec);
  // The answer is complete; the connection is simply dropped.
  co_return std::move(parser.release().body());
}

}  // namespace version_check
