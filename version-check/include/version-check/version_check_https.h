#pragma once
// The HTTPS client of the version check: GET requests to one server, with
// certificate and host-name verification (system CA store; SSL_CERT_FILE and
// SSL_CERT_DIR honoured), SNI, a body limit and a time-out per request. It
// runs on the event loop; only name resolution runs on Asio's resolver thread.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace version_check {

// "https://host[:port][/base/path]" (IPv6 hosts in brackets).
struct VersionCheckUrl {
  std::string host;       // without brackets
  std::string port;       // "443" unless given
  std::string base_path;  // "" or "/base/path" (no trailing slash)

  struct Error {
    std::string message;
    const std::string& display() const { return message; }
  };
  static q2::Result<VersionCheckUrl, Error> parse(std::string_view url);
};

// The server URL: QUILLET2_VERSION_CHECK_URL when set, else the built-in one.
std::string version_check_url_text();

struct HttpsError {
  std::string message;
  const std::string& display() const { return message; }
};

struct HttpsLimits {
  size_t body_limit = 64 * 1024;
  // The whole request: resolve, connect, handshake, write and read.
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(30);
};

class HttpsClient {
 public:
  // Fails when the TLS context or the CA store cannot be set up.
  static q2::Result<std::shared_ptr<HttpsClient>, HttpsError> create(boost::asio::io_context& ioc, VersionCheckUrl url,
                                                                     HttpsLimits limits = {});
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  const VersionCheckUrl& url() const { return url_; }

  // GET base_path + path; the body of any answer, whatever its status.
  boost::asio::awaitable<q2::Result<std::string, HttpsError>> get(std::string path, std::string user_agent);

 private:
  struct Impl;
  HttpsClient(VersionCheckUrl url, HttpsLimits limits, std::unique_ptr<Impl> impl);

  VersionCheckUrl url_;
  HttpsLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace version_check
