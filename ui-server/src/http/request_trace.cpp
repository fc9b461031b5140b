/*
 * Builds the one-line trace text of a request: method, quoted target, version, remote address,
 * then every header in the request's order, with names lowercased and quoted and values quoted,
 * except that Cookie values are replaced.
 */
#include "request_trace.h"

#include <fmt/format.h>

#include "beast_text.h"
#include "common/log_quote.h"

namespace ui_server {

std::string request_debug(const HttpRequest& req, const boost::asio::ip::tcp::endpoint& remote) {
  namespace http = boost::beast::http;
  // Beast keeps the version as major times ten plus minor, so 11 prints as HTTP/1.1.
  std::string out = fmt::format("Request {{ method: {}, uri: {}, version: HTTP/{}.{}, remote_addr: {}, headers: {{",
                                q2::log_escape(to_std(req.method_string())), q2::log_quote(to_std(req.target())),
                                req.version() / 10, req.version() % 10, endpoint_text(remote));
  bool first = true;
  for (const auto& f : req) {
    std::string name(f.name_string());
    // ASCII-only lowercasing, independent of locale; other bytes pass unchanged.
    for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!first) out += ", ";
    first = false;
    out += q2::log_quote(name) + ": ";
    out += f.name() == http::field::cookie ? std::string("<redacted>") : q2::log_quote(to_std(f.value()));
  }
  out += "} }";
  return out;
}

}  // namespace ui_server
