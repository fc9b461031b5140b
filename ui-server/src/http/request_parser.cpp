#include <utility>  // before any Boost.Asio header

#include "ui-server/request_parser.h"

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
// A chunk's size in hexadecimal, with room to spare.
constexpr size_t kChunkSizeDigits = 16;

}  // namespace

RequestParser::RequestParser() {
  header_limit(kMaxHeaderBlock);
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
    beast::error_code ec;
    size_t used = buffer.size() > 0 ? put(buffer.data(), ec) : 0;
    buffer.consume(used);
    if (ec == http::error::need_more || (!ec && used == 0))
      return room(buffer) > 0 ? http::error::need_more : too_long(buffer);
    if (ec) return ec;
  }
}

beast::error_code RequestParser::too_long(const beast::flat_buffer& buffer) const {
  if (!is_header_done() || !chunked()) return http::error::header_limit;
  // A chunk header waits for its line end, the last chunk for the end of
  // its trailers (after the line end of the chunk data before it).
  std::string_view unparsed(static_cast<const char*>(buffer.data().data()), buffer.size());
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
  if (extensions.size() + kChunkSizeDigits > kMaxChunkHeader) ec = http::error::bad_chunk_extension;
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
