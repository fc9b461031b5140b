#pragma once
// Header rules of the UI HTTP service: cookies, the Accept header of event
// streams, and the checks against DNS rebinding and cross-site callbacks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ui_server {

// What routing and the host checks take from a request's target and its
// Host header lines (RFC 9112 section 3.2).
struct RequestRoute {
  // The target's path without its query. An absolute-form "http" target
  // gives the path of its URI ("/" when it has none); every other target is
  // taken as written, so "*" and paths not beginning with "/" name no file.
  std::string_view path;
  // The host the request is meant for: the authority of an absolute-form
  // target, which takes the place of the Host header, else the Host header
  // (absent only for HTTP/1.0).
  std::optional<std::string_view> host;
};
// The route of a request, or why it is refused with 400: more than one Host
// header line, an HTTP/1.1 request without one, or an absolute-form "http"
// target with an empty host or with user information. `version` as Beast
// counts it (10, 11).
q2::Result<RequestRoute, std::string> route_request(std::string_view target,
                                                    std::span<const std::string_view> host_headers, unsigned version);

// The value of cookie `name` over every Cookie header line: pairs split at
// ";", name and value at the first "=", both trimmed; pieces without "=" are
// skipped; the last occurrence of a name counts.
std::optional<std::string> cookie_value(std::span<const std::string_view> cookie_headers, std::string_view name);

// The Set-Cookie value for a client token.
std::string client_cookie(std::string_view cookie_name, std::string_view token);

enum class AcceptVerdict {
  Unusable,     // absent, empty or malformed: answer 400
  EventStream,  // the preferred media range is text/event-stream
  Other,        // parsed, but text/event-stream is not preferred (warn, go on)
};
// Every Accept header line, as media ranges with quality values. The first
// of the highest-rated entries is preferred; entries rated 0 never count.
AcceptVerdict classify_accept(std::span<const std::string_view> accept_headers);

// True when a Host header (or the authority of an absolute-form target)
// names a loopback address or "localhost" with the listening port (no port
// only when that port is 80). A request without a host passes: only
// browsers can be lured into DNS rebinding, and they always send one.
bool host_is_loopback(std::optional<std::string_view> host, uint16_t listen_port);

// True when an Origin header ("http://host:port") names the request's Host.
bool origin_matches_host(std::string_view origin, std::optional<std::string_view> host);

// True for "application/json", with or without parameters, in any case.
bool is_json_content_type(std::optional<std::string_view> content_type);

}  // namespace ui_server
