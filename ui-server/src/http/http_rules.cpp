/*
 * Pure string checks on HTTP request parts. They pick a request's host and path from its target
 * and Host header, read a cookie and build the client's Set-Cookie value, and judge whether the
 * Accept headers prefer an event stream. They also test whether Host names a loopback address on
 * the listening port, and compare Origin with Host and Content-Type with JSON. A small cursor
 * tokenizes header values for the Accept parser.
 */
#include <utility>  // before any Boost.Asio header

#include "ui-server/http_rules.h"

#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace ui_server {
namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs from both ends and returns a view into the same text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only, independent of the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The '\0' test is needed because strchr also finds the string's terminator.
bool is_tchar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// A small cursor over one header value.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  // At the end this yields '\0', which matches none of the separators the callers test for.
  char peek() const { return done() ? '\0' : s[i]; }
  void skip_ows() {
    while (!done() && is_ows(s[i])) ++i;
  }
  // May be empty. The result views the cursor's text and stops at the first character that is not
  // a tchar.
  std::string_view token() {
    size_t b = i;
    while (!done() && is_tchar(s[i])) ++i;
    return s.substr(b, i - b);
  }
  // quoted-string; false when unterminated.
  bool quoted(std::string* out) {
    // Expects i on the opening quote. A backslash takes the next character literally, so "a\"b"
    // appends a"b to out.
    ++i;  // opening quote
    while (!done()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c == '\\') {
        if (done()) return false;
        c = s[i++];
      }
      out->push_back(c);
    }
    return false;
  }
};

// "0", "0.5", "1.000" -> thousandths; nullopt when malformed.
std::optional<int> parse_qvalue(std::string_view v) {
  // "0.5" gives whole 0, frac 5 and digits 1, then pads to 500. "1.000" gives 1000. "1.5" fails
  // the whole-is-one check, more than three decimals fail the length check, and "0." gives 0.
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  int whole = v[0] - '0';
  int frac = 0, digits = 0;
  if (v.size() > 1) {
    if (v[1] != '.' || v.size() > 5) return std::nullopt;
    for (char c : v.substr(2)) {
      if (c < '0' || c > '9') return std::nullopt;
      frac = frac * 10 + (c - '0');
      ++digits;
    }
  }
  while (digits++ < 3) frac *= 10;
  if (whole == 1 && frac != 0) return std::nullopt;
  return whole * 1000 + frac;
}

struct MediaRange {
  std::string_view type, subtype;
  // An entry without a q parameter counts as fully preferred.
  int quality = 1000;
};

// One header value; appends its entries. False when malformed.
bool parse_accept_value(std::string_view value, std::vector<MediaRange>* out) {
  // The ranges' type and subtype view the header text, so entries are valid only while the headers
  // live.
  Cursor c{value};
  for (;;) {
    c.skip_ows();
    if (c.done()) return true;
    // Lets empty list elements such as ", ," pass.
    if (c.peek() == ',') {  // empty list element
      ++c.i;
      continue;
    }
    MediaRange r;
    r.type = c.token();
    if (r.type.empty() || c.peek() != '/') return false;
    ++c.i;
    r.subtype = c.token();
    if (r.subtype.empty()) return false;
    for (;;) {
      c.skip_ows();
      if (c.peek() != ';') break;
      ++c.i;
      c.skip_ows();
      std::string_view name = c.token();
      if (name.empty() || c.peek() != '=') return false;
      ++c.i;
      // Holds an unescaped quoted value for this parameter only; v is used before the next
      // iteration replaces it.
      std::string quoted;
      std::string_view v;
      if (c.peek() == '"') {
        if (!c.quoted(&quoted)) return false;
        v = quoted;
      } else {
        v = c.token();
        if (v.empty()) return false;
      }
      // Only q is read, in any case; every other parameter is checked for form and dropped.
      if (iequals(name, "q")) {
        auto q = parse_qvalue(v);
        if (!q) return false;
        r.quality = *q;
      }
    }
    out->push_back(r);
    c.skip_ows();
    if (c.done()) return true;
    if (c.peek() != ',') return false;
    ++c.i;
  }
}

// Five digits at most keep v far inside unsigned before the range check, so "65536" is refused
// there and "" or "8a" earlier.
bool parse_port(std::string_view s, uint16_t* port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

bool is_loopback_name(std::string_view name) {
  if (iequals(name, "localhost")) return true;
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(name), ec);
  if (ec) return false;
  if (addr.is_v6() && addr.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6()).is_loopback();
  return addr.is_loopback();
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of an absolute-form target ("http" of "http://h/p"), or empty
// when the target does not begin with scheme "://".
std::string_view uri_scheme(std::string_view target) {
  size_t colon = target.find(':');
  if (colon == 0 || colon == std::string_view::npos || target.substr(colon, 3) != "://") return {};
  char first = target[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return {};
  for (char c : target.substr(0, colon))
    if (!is_scheme_char(c)) return {};
  return target.substr(0, colon);
}

}  // namespace

q2::Result<RequestRoute, std::string> route_request(std::string_view target,
                                                    std::span<const std::string_view> host_headers, unsigned version) {
  if (host_headers.size() > 1) return q2::Err(std::string("more than one Host header"));
  if (host_headers.empty() && version >= 11) return q2::Err(std::string("no Host header"));
  RequestRoute route;
  if (!host_headers.empty()) route.host = host_headers.front();
  std::string_view scheme = uri_scheme(target);
  if (!iequals(scheme, "http")) {
    route.path = target.substr(0, target.find('?'));
    return route;
  }
  // http://authority[/path][?query]: the authority replaces the Host header.
  std::string_view rest = target.substr(scheme.size() + 3);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.front() == ':') return q2::Err(std::string("no host in the request target"));
  if (authority.find('@') != std::string_view::npos)
    return q2::Err(std::string("user information in the request target"));
  route.host = authority;
  std::string_view path_and_query = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  route.path = path_and_query.substr(0, path_and_query.find('?'));
  if (route.path.empty()) route.path = "/";
  return route;
}

// Each header is split on ';'. Names compare exactly after trimming, pairs without '=' are
// skipped, and the last match over all headers wins.
std::optional<std::string> cookie_value(std::span<const std::string_view> cookie_headers, std::string_view name) {
  std::optional<std::string> found;
  for (std::string_view line : cookie_headers) {
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view pair = line.substr(0, semi);
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (trim(pair.substr(0, eq)) == name) found = std::string(trim(pair.substr(eq + 1)));
    }
  }
  return found;
}

std::string client_cookie(std::string_view cookie_name, std::string_view token) {
  std::string v;
  // The 40 extra bytes cover the '=' and the 35-byte attribute suffix.
  v.reserve(cookie_name.size() + token.size() + 40);
  v.append(cookie_name).append("=").append(token).append("; Path=/; HttpOnly; SameSite=Strict");
  return v;
}

AcceptVerdict classify_accept(std::span<const std::string_view> accept_headers) {
  std::vector<MediaRange> entries;
  for (std::string_view v : accept_headers)
    if (!parse_accept_value(v, &entries)) return AcceptVerdict::Unusable;
  if (entries.empty()) return AcceptVerdict::Unusable;
  const MediaRange* best = nullptr;
  int best_q = 0;
  for (const auto& e : entries) {
    if (e.quality > best_q) {
      best = &e;
      best_q = e.quality;
    }
  }
  if (best && iequals(best->type, "text") && iequals(best->subtype, "event-stream")) return AcceptVerdict::EventStream;
  return AcceptVerdict::Other;
}

bool host_is_loopback(std::optional<std::string_view> host, uint16_t listen_port) {
  // No Host at all counts as loopback.
  if (!host) return true;
  std::string_view h = trim(*host);
  std::string_view name, port_text;
  bool has_port = false;
  // "[::1]:8080" yields name "::1" and port 8080. Anything but ':' after ']' is refused.
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    if (close == std::string_view::npos) return false;
    name = h.substr(1, close - 1);
    std::string_view after = h.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    size_t colon = h.rfind(':');
    name = h.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = h.substr(colon + 1);
    }
    // A colon left in the name means an unbracketed IPv6 address.
    if (name.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
  }
  uint16_t port = 80;
  // Without a port the host means 80. A bare trailing colon, as in "localhost:", fails parse_port.
  if (has_port && !parse_port(port_text, &port)) return false;
  return port == listen_port && is_loopback_name(name);
}

bool origin_matches_host(std::string_view origin, std::optional<std::string_view> host) {
  if (!host) return false;
  origin = trim(origin);
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (origin.size() > scheme.size() && iequals(origin.substr(0, scheme.size()), scheme))
      return iequals(origin.substr(scheme.size()), trim(*host));
  }
  return false;
}

bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view v = *content_type;
  // Parameters after ';', such as charset, are ignored.
  return iequals(trim(v.substr(0, v.find(';'))), "application/json");
}

}  // namespace ui_server
