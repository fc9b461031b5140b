// The request parser takes the same requests and refuses the same ones
// however the bytes are split across reads: header blocks at their bound,
// chunk size lines at theirs (leading zeros counted), headers that fill
// the read-ahead before they end. Fed as the server feeds it, and a few
// through the server itself.
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "raw_client.h"
#include "ui-server/request_parser.h"
#include "ui_server_fixture.h"

namespace request_parser_test {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using ui_server::RequestParser;

// A header block that counts `counted` bytes as the parser counts them
// (request line and fields, each with its line end; not the blank line
// that ends the header): a request line, `fields` and a padding field to
// make up the sum. Written with single spaces, its bytes are what it counts.
std::string header_block(size_t counted, std::string_view fields = "Host: 127.0.0.1:8080\r\n") {
  std::string head = "GET /nowhere HTTP/1.1\r\n" + std::string(fields) + "X-Pad: ";
  head += std::string(counted - head.size() - 2, 'p') + "\r\n";
  EXPECT_EQ(head.size(), counted);
  return head + "\r\n";
}

const std::string kChunkedHead = "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nTransfer-Encoding: chunked\r\n\r\n";

// A chunked body whose one chunk ("hello") has a size line of `line` bytes:
// leading zeros before its size, then `extension`.
std::string chunk_with_size_line(size_t line, std::string_view extension = "") {
  return kChunkedHead + std::string(line - 1 - extension.size(), '0') + "5" + std::string(extension) +
         "\r\nhello\r\n0\r\n\r\n";
}

// A chunked body whose last chunk has a size line of `line` zeros.
std::string last_chunk_with_size_line(size_t line) {
  return kChunkedHead + "5\r\nhello\r\n" + std::string(line, '0') + "\r\n\r\n";
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// How one request read ended: "taken <method> <target> <fields> <body>",
// "refused <status>", or "unfinished" (the bytes ran out first).
std::string read_request(std::string_view bytes, size_t (*read_size)(size_t read)) {
  RequestParser parser;
  boost::beast::flat_buffer buffer;
  for (size_t read = 0;;) {
    auto ec = parser.parse_some(buffer);
    if (!ec && parser.is_done()) {
      ui_server::HttpRequest req = parser.release();
      std::string taken = "taken " + std::string(req.method_string()) + " " + std::string(req.target());
      for (const auto& field : req)
        taken += " [" + std::string(field.name_string()) + ": " + std::string(field.value()) + "]";
      return taken + " " + req.body();
    }
    if (!ec) continue;  // the header is whole
    if (ec != http::error::need_more) {
      auto status = ui_server::refusal_status(ec);
      return "refused " + (status ? std::to_string(static_cast<unsigned>(*status)) : ec.message());
    }
    EXPECT_GT(RequestParser::room(buffer), 0u);
    if (bytes.empty()) return "unfinished";
    size_t take = std::min({read_size(read++), bytes.size(), RequestParser::room(buffer)});
    auto room = buffer.prepare(take);
    std::memcpy(room.data(), bytes.data(), take);
    buffer.commit(take);
    bytes.remove_prefix(take);
    EXPECT_LE(buffer.size(), ui_server::kMaxUnparsed);
  }
}

struct Split {
  const char* name;
  size_t (*read_size)(size_t read);  // the most the read of that index takes
};
// The first is how the server reads a request that comes at once: as much
// as there is room for.
const Split kSplits[] = {
    {"in one piece", [](size_t) { return ui_server::kMaxUnparsed; }},
    {"its first 10 bytes apart", [](size_t read) { return read == 0 ? size_t{10} : ui_server::kMaxUnparsed; }},
    {"one byte at a time", [](size_t) { return size_t{1}; }},
    {"three bytes at a time", [](size_t) { return size_t{3}; }},
    {"4 KiB at a time", [](size_t) { return size_t{4096}; }},
    {"its first 2 bytes apart, then 1,000 at a time", [](size_t read) { return read == 0 ? size_t{2} : 1000; }},
};

TEST(RequestParser, TakesAndRefusesTheSameHoweverTheReadsSplitTheBytes) {
  const std::string host = "Host: 127.0.0.1:8080";
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;  // as read_request() tells it
  };
  const Row rows[] = {
      {"a header block that counts 8,191 bytes", header_block(8191),
       "taken GET /nowhere [" + host + "] [X-Pad: " + std::string(8191 - 23 - 22 - 9, 'p') + "] "},
      {"a header block that counts 8,192 bytes", header_block(8192),
       "taken GET /nowhere [" + host + "] [X-Pad: " + std::string(8192 - 23 - 22 - 9, 'p') + "] "},
      {"a header block that counts 8,193 bytes", header_block(8193), "refused 431"},
      {"a header block of 8,192 bytes with a body after it",
       header_block(8192, "Host: 127.0.0.1:8080\r\nContent-Length: 5\r\n") + "hello",
       "taken GET /nowhere [" + host + "] [Content-Length: 5] [X-Pad: " + std::string(8192 - 23 - 22 - 19 - 9, 'p') +
           "] hello"},
      {"a size line of 4,096 bytes", chunk_with_size_line(4096),
       "taken POST /nowhere [" + host + "] [Transfer-Encoding: chunked] hello"},
      {"a size line of 4,096 bytes, most of them an extension",
       chunk_with_size_line(4096, ";x=" + std::string(4092, 'e')),
       "taken POST /nowhere [" + host + "] [Transfer-Encoding: chunked] hello"},
      {"a size line of 4,097 bytes", chunk_with_size_line(4097), "refused 400"},
      {"a size line of 4,097 bytes with an extension", chunk_with_size_line(4097, ";x"), "refused 400"},
      {"a size line of 5 KiB", chunk_with_size_line(5 * 1024), "refused 400"},
      {"a size line of 12,001 bytes", chunk_with_size_line(12001), "refused 400"},
      {"a size line of 16,001 bytes", chunk_with_size_line(16001), "refused 400"},
      {"a last chunk with a size line of 4,096 bytes", last_chunk_with_size_line(4096),
       "taken POST /nowhere [" + host + "] [Transfer-Encoding: chunked] hello"},
      {"a last chunk with a size line of 4,097 bytes", last_chunk_with_size_line(4097), "refused 400"},
      {"a last chunk with a size line of 12,001 bytes", last_chunk_with_size_line(12001), "refused 400"},
      // Past the read-ahead the header is parsed as it stands: its fault is
      // found whichever way it came.
      {"a garbled header that ends past the read-ahead",
       "GET /nowhere HTTP/1.1\r\n" + host + "\r\nBad Field: x\r\n" + repeated("X-Pad: pppppppppppppppp\r\n", 800) +
           "\r\n",
       "refused 400"},
      {"a header that counts little but ends past the read-ahead",
       "GET /nowhere HTTP/1.1\r\n" + host + "\r\n" + repeated("X-Pad:" + std::string(1000, ' ') + "p\r\n", 20) + "\r\n",
       "refused 431"},
      {"a header of 20 KiB in short fields", "GET /nowhere HTTP/1.1\r\n" + repeated("a:\r\n", 5000) + "\r\n",
       "refused 431"},
      // Beast reads eight characters of version before it looks for the
      // line end.
      {"a version that the header's end cuts short", "GET /nowhere 1.1\r\n\r\n", "refused 400"},
      {"a version that the header's end cuts short, more bytes after it", "GET /nowhere 1.1\r\n\r\nGET /",
       "refused 400"},
      // An unfinished header waits for its end, but for its first bytes.
      {"the start of a TLS handshake", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "refused 400"},
      {"an unfinished request line with a control character", "GET /no\x01where HTTP/1.1\r\n" + host + "\r\n",
       "unfinished"},
      {"an unfinished header", "GET /nowhere HTTP/1.1\r\n" + host + "\r\nX-Pad: pp", "unfinished"},
      // A line end without its CR is refused as soon as it comes, ended or
      // not; in a body it is only a byte.
      {"bare line ends throughout", "GET /nowhere HTTP/1.1\n" + host + "\n\n", "refused 400"},
      {"a blank line of a bare line end", "GET /nowhere HTTP/1.1\r\n" + host + "\r\n\n", "refused 400"},
      {"one field with a bare line end", "GET /nowhere HTTP/1.1\r\n" + host + "\nX-Pad: p\r\n\r\n", "refused 400"},
      {"an unfinished request line with a bare line end", "GET /nowhere HTTP/1.1\n", "refused 400"},
      {"a bare line end first", "\nGET /nowhere HTTP/1.1\r\n" + host + "\r\n\r\n", "refused 400"},
      {"a bare line end past the read-ahead's worth of header",
       "GET /nowhere HTTP/1.1\r\n" + repeated("X-Pad: pppppppppppppppp\r\n", 800) + "\n", "refused 431"},
      {"a body with bare line ends", "POST /nowhere HTTP/1.1\r\n" + host + "\r\nContent-Length: 4\r\n\r\na\nb\n",
       "taken POST /nowhere [" + host + "] [Content-Length: 4] a\nb\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Split& split : kSplits) {
      SCOPED_TRACE(split.name);
      EXPECT_EQ(read_request(row.bytes, split.read_size), row.expected);
    }
  }
}

// Through the server: a header block at its bound is answered the same
// whole or with its first bytes in a segment of their own.
TEST(RequestParser, TheServerAnswersAHeaderTheSameWholeOrSplit) {
  ui_server_test::UiServer server;
  const std::string fields = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\nConnection: close\r\n";
  struct Row {
    size_t counted;
    std::string status_line;
  };
  const Row rows[] = {
      {8191, "HTTP/1.1 404 Not Found\r\n"},
      {8192, "HTTP/1.1 404 Not Found\r\n"},
      {8193, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const Row& row : rows) {
    for (bool apart : {false, true}) {
      SCOPED_TRACE(std::to_string(row.counted) + (apart ? " bytes, first 10 apart" : " bytes, whole"));
      const std::string request = header_block(row.counted, fields);
      ui_server_test::RawClient client(server.port());
      ASSERT_TRUE(client.connected());
      if (apart) {
        ASSERT_TRUE(client.send(std::string_view(request).substr(0, 10)));
        // Time for the server to read them alone (were they read with the
        // rest after all, the row still holds, it only splits nothing).
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(client.send(std::string_view(request).substr(10)));
      } else {
        ASSERT_TRUE(client.send(request));
      }
      EXPECT_TRUE(client.wait_closed(10s));
      EXPECT_EQ(client.received().substr(0, row.status_line.size()), row.status_line);
    }
  }
}

// Through the server: a request with bare line ends is answered 400 at
// once, whole or byte by byte, and its connection closes.
TEST(RequestParser, TheServerRefusesBareLineEndsAtOnce) {
  ui_server_test::UiServer server;
  const std::string requests[] = {"GET / HTTP/1.1\nHost: x\n\n", "GET / HTTP/1.1\r\nHost: x\r\n\n"};
  for (const std::string& request : requests) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(request) + (byte_by_byte ? " byte by byte" : " whole"));
      ui_server_test::RawClient client(server.port());
      ASSERT_TRUE(client.connected());
      const auto begin = std::chrono::steady_clock::now();
      if (byte_by_byte) {
        for (char c : request) ASSERT_TRUE(client.send(std::string_view(&c, 1)));
      } else {
        ASSERT_TRUE(client.send(request));
      }
      EXPECT_TRUE(client.wait_for("HTTP/1.1 400 Bad Request\r\n", 5s)) << client.received();
      EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
      EXPECT_TRUE(client.wait_closed(5s));
    }
  }
}

}  // namespace request_parser_test
