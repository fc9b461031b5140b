#include <utility>  // before any Boost.Asio header

#include "ui-server/request_parser.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <string_view>

namespace ui_server {
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// What a header line costs besides its name and value: ": " and CRLF.
constexpr size_t kFieldOverhead = 4;
// What a request line costs besides its method and target: two spaces,
// "HTTP/1.1" and CRLF.
constexpr size_t kRequestLineOverhead = 12;
// How much of an unfinished header Beast is given: given three bytes or
// more, it would wait for the header's end before parsing any of it.
constexpr size_t kUnfinishedHeaderPeek = 2;

std::string_view as_text(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

RequestParser::RequestParser() {
  // Beast's own limit on the raw header lies above anything the buffer can
  // hold: the header is counted here, as Beast hands it over.
  header_limit(static_cast<std::uint32_t>(2 * kMaxUnparsed));
  body_limit(kMaxRequestBody);
}

size_t RequestParser::room(const beast::flat_buffer& buffer) {
  return buffer.size() < kMaxUnparsed ? kMaxUnparsed - buffer.size() : 0;
}

beast::error_code RequestParser::parse_some(beast::flat_buffer& buffer) {
  for (;;) {
    if (is_done()) return {};
    if (is_header_done() && !header_reported_) {
      // The body (a 100-continue may come before it) is taken as it comes.
      header_reported_ = true;
      eager(true);
      return {};
    }
    std::string_view unparsed = as_text(buffer);
    beast::error_code ec;
    const HeaderScan scan = is_header_done() ? HeaderScan::ended : scan_header(unparsed);
    if (scan != HeaderScan::ended) {
      // A header that has not ended is parsed only once it fills the
      // read-ahead (and refused then, for a fault found in it or else as
      // too long), so that where the reads split it does not matter; its
      // first bytes already tell a client that does not speak HTTP, and
      // they are looked at before a bare line end (itself a fault in them,
      // for Beast) so that the same fault is found first in any split.
      const bool full = room(buffer) == 0 && scan == HeaderScan::unfinished;
      put_some(full ? unparsed : unparsed.substr(0, kUnfinishedHeaderPeek), ec);
      if (ec && ec != http::error::need_more) return ec;
      if (scan == HeaderScan::bare_line_end) return http::error::bad_line_ending;
      return full ? http::error::header_limit : http::error::need_more;
    }
    size_t used = put_some(unparsed, ec);
    buffer.consume(used);
    // Beast takes the version's eight characters before it looks for the
    // line end: a header that has ended and still wants more bytes has the
    // end within its version (given more, Beast would refuse that).
    if (ec == http::error::need_more && !is_header_done()) return http::error::bad_version;
    if (ec == http::error::need_more || (!ec && used == 0))
      return room(buffer) > 0 ? http::error::need_more : too_long(buffer);
    if (ec) return ec;
  }
}

size_t RequestParser::put_some(std::string_view bytes, beast::error_code& ec) {
  put_begin_ = bytes.data();
  return bytes.empty() ? 0 : put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
}

RequestParser::HeaderScan RequestParser::scan_header(std::string_view unparsed) {
  // Nothing of the header is consumed before it has ended: what was
  // searched need not be searched again. Each line end is judged once,
  // with the bytes before it.
  size_t lf = unparsed.find('\n', std::min(header_searched_, unparsed.size()));
  header_searched_ = unparsed.size();
  for (; lf != std::string_view::npos; lf = unparsed.find('\n', lf + 1)) {
    if (lf == 0 || unparsed[lf - 1] != '\r') return HeaderScan::bare_line_end;
    if (lf >= 3 && unparsed.substr(lf - 3, 3) == "\r\n\r") return HeaderScan::ended;
  }
  return HeaderScan::unfinished;
}

beast::error_code RequestParser::too_long(const beast::flat_buffer& buffer) const {
  if (!is_header_done() || !chunked()) return http::error::header_limit;
  // A chunk's size line waits for its line end, the last chunk for the end
  // of its trailers (after the line end of the chunk data before it).
  std::string_view unparsed = as_text(buffer);
  if (unparsed.starts_with("\r\n")) unparsed.remove_prefix(2);
  size_t line_end = unparsed.find("\r\n");
  if (line_end == std::string_view::npos || line_end > kMaxChunkHeader) return http::error::bad_chunk_extension;
  return http::error::header_limit;
}

void RequestParser::on_request_impl(http::verb method, beast::string_view method_str, beast::string_view target,
                                    int version, beast::error_code& ec) {
  header_bytes_ = method_str.size() + target.size() + kRequestLineOverhead;
  if (header_bytes_ > kMaxHeaderBlock) {
    ec = http::error::header_limit;
    return;
  }
  request_.target(target);
  if (method != http::verb::unknown)
    request_.method(method);
  else
    request_.method_string(method_str);
  request_.version(static_cast<unsigned>(version));
}

void RequestParser::on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                                  beast::error_code& ec) {
  const size_t line = name_string.size() + value.size() + kFieldOverhead;
  if (is_header_done()) {
    // A trailer: counted, not kept (its fields are not the header's).
    trailer_bytes_ += line;
    if (trailer_bytes_ > kMaxTrailers) ec = http::error::header_limit;
    return;
  }
  header_bytes_ += line;
  if (header_bytes_ > kMaxHeaderBlock) {
    ec = http::error::header_limit;
    return;
  }
  // Beast takes a body's length from Content-Length when the
  // Transfer-Encoding does not end in "chunked", and reads no body at all
  // when neither says otherwise: the body would then be read as the next
  // request. Only "chunked" alone, or Content-Length alone, frames a body
  // (Beast has taken the white space around the value off already).
  if (name == http::field::transfer_encoding) {
    if (transfer_encoding_ || content_length_ || !beast::iequals(value, "chunked")) {
      ec = http::error::bad_transfer_encoding;
      return;
    }
    transfer_encoding_ = true;
  } else if (name == http::field::content_length) {
    if (transfer_encoding_) {
      ec = http::error::bad_content_length;
      return;
    }
    content_length_ = true;  // two that differ: Beast refuses them
  }
  request_.insert(name, name_string, value);
}

void RequestParser::on_header_impl(beast::error_code&) {}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length, beast::error_code&) {
  // Within the body limit: Beast refuses a longer one before this.
  if (content_length) request_.body().reserve(static_cast<size_t>(*content_length));
}

size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, beast::string_view extensions, beast::error_code& ec) {
  // Beast hands over the extensions only (empty or not, they begin right
  // after the size); the size's digits, leading zeros and all, are just
  // before them, after a line end or at the first byte put() was given.
  const char* line = extensions.data();
  while (line > put_begin_ && is_hex_digit(line[-1])) --line;
  if (static_cast<size_t>(extensions.data() - line) + extensions.size() > kMaxChunkHeader)
    ec = http::error::bad_chunk_extension;
}

size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

std::optional<http::status> refusal_status(const beast::error_code& ec) {
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec.category() != http::make_error_code(http::error::bad_target).category()) return std::nullopt;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  return http::status::bad_request;
}

}  // namespace ui_server
