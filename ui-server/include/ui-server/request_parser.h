#pragma once
// The UI server's request parser: Beast's HTTP/1.1 parser, with every part
// of a request bounded before anything of it is stored, with the framing
// rules that keep a body from being read as a request, and with the same
// outcome however the bytes are split across reads.
//
// Bounds (past one, the request is refused and its connection closed):
//   - request line and header fields together: kMaxHeaderBlock (431);
//   - the trailer fields of a chunked body: kMaxTrailers (431); they are
//     counted and checked, never kept;
//   - one chunk's size line, leading zeros and extensions included, the
//     last chunk's too: kMaxChunkHeader (400);
//   - the body: kMaxRequestBody (413);
//   - bytes read ahead of the parser: kMaxUnparsed, which holds a whole
//     last chunk with its trailers; past it the part being read is too
//     long (431 or 400 as above; a header that has not ended by then is
//     parsed as it stands: a syntax error in it is a 400, else 431).
// Beast bounds none of these but the body, or only per read: a header block
// of many short fields, a long trailer or chunk extension grew memory
// without end, and a field of 64 KiB or more threw from its field
// container where nothing could catch it.
//
// Split reads: Beast parses a header it is given at once as far as it can,
// but one it was given three bytes or more of before its end only once the
// end is there, under a raw limit of its own. So an unfinished header is
// given to Beast in its first two bytes only (a client that does not speak
// HTTP is refused at once), and whole once its blank line has come or the
// read-ahead is full; Beast's raw limit lies above what can be buffered, so
// the count here decides. A chunk's size line and the last chunk's trailers
// Beast takes only whole, however they come.
//
// Line ends: a bare LF (no CR before it) in the request line or a header
// field is a bad request (400), found as soon as it comes (else the header
// would wait for a CR LF CR LF that never comes, until the read time limit).
//
// Framing: a Transfer-Encoding other than "chunked" alone, Transfer-Encoding
// with Content-Length, or two Content-Lengths that differ: 400 (the body's
// end would be unknown, and what follows it could pass for a request).
//
//   RequestParser parser;
//   beast::flat_buffer buffer;               // what was read, not yet parsed
//   for (;;) {
//     auto ec = parser.parse_some(buffer);   // consumes what it parses
//     if (!ec) { if (parser.is_done()) break; continue; }   // header done
//     if (ec != http::error::need_more) break;               // refuse: refusal_status(ec)
//     read at most parser.room(buffer) more bytes into buffer
//   }
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/status.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui-server/ui_http_service.h"

namespace ui_server {

// Largest request body taken in.
inline constexpr size_t kMaxRequestBody = 1024 * 1024;
// Request line and header fields together, counted as sent (with the ": "
// and line ends).
inline constexpr size_t kMaxHeaderBlock = 8 * 1024;
// The trailer fields of a chunked body, counted like the header block.
inline constexpr size_t kMaxTrailers = 8 * 1024;
// One chunk's size line without its line end: leading zeros, the size and
// the extensions.
inline constexpr size_t kMaxChunkHeader = 4 * 1024;
// Bytes read but not yet parsed: enough for the last chunk's line and its
// whole trailer section, which the parser takes only once they are whole.
inline constexpr size_t kMaxUnparsed = kMaxChunkHeader + kMaxTrailers + 4 * 1024;

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser();

  // Parses what `buffer` holds and consumes what it parsed. Returns:
  //   - no error once the header is whole (once; the body may follow) and
  //     once the request is whole (is_done());
  //   - http::error::need_more when more bytes are needed (room() > 0);
  //   - an error that refuses the request (refusal_status()), also when the
  //     part being read does not fit in kMaxUnparsed bytes.
  // Nothing of the input can make it throw but running out of memory.
  boost::beast::error_code parse_some(boost::beast::flat_buffer& buffer);
  // How many more bytes may be read into `buffer`.
  static size_t room(const boost::beast::flat_buffer& buffer);

  HttpRequest& get() { return request_; }
  HttpRequest release() { return std::move(request_); }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_str,
                       boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, boost::beast::error_code& ec) override;
  size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;
  size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                            boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  // Gives `bytes` to Beast's parser; returns how many it parsed.
  size_t put_some(std::string_view bytes, boost::beast::error_code& ec);
  enum class HeaderScan { unfinished, ended, bare_line_end };
  // Whether `unparsed` (which holds all of the header read so far) has the
  // blank line that ends the header, or before it a line end without its
  // CR (a bad request, found as soon as it comes).
  HeaderScan scan_header(std::string_view unparsed);
  // Why more bytes than kMaxUnparsed are needed: the part being read is too long.
  boost::beast::error_code too_long(const boost::beast::flat_buffer& buffer) const;

  HttpRequest request_;
  const char* put_begin_ = nullptr;  // the first byte given to put()
  size_t header_searched_ = 0;       // bytes searched for the header's end or a bare LF
  size_t header_bytes_ = 0;          // request line and fields so far
  size_t trailer_bytes_ = 0;         // trailer fields so far
  bool header_reported_ = false;
  bool transfer_encoding_ = false;
  bool content_length_ = false;
};

// The answer that refuses a request the parser (or the read) stopped with
// `ec`: 413, 431 or 400; nullopt when there is nobody to answer (the client
// went away, closed early or took too long) and the connection just closes.
std::optional<boost::beast::http::status> refusal_status(const boost::beast::error_code& ec);

}  // namespace ui_server
