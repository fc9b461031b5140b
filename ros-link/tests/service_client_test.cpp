// The service client against a scripted provider on loopback.
#include "ros-link/service_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "tcpros.h"

namespace ros_link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Tests the ROS service client against a scripted provider. Each Provider accepts one loopback
// connection on its own thread and runs a script that reads the client's connection header and
// request, then answers with a header and a framed answer, or stops or misbehaves at some step.
// Each test checks either the client's result or how its error text begins. kSpec gives the
// service name, type and checksum that the client must send in its header.
constexpr ServiceSpec kSpec{"/volant_centrum/get_version", "ros_volant/CentrumGetVersion",
                            "ea6caee1d037bfdd56d347874728af92"};

// Loops because a stream read may return fewer bytes than asked for; returns false on end of
// stream or error, leaving the buffer partly filled.
bool read_exact(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
// Reads one block as a 4-byte count followed by that many bytes, and returns only the bytes after
// the count; returns an empty vector when the count itself could not be read.
Bytes read_block(int fd) {
  uint8_t len[4];
  if (!read_exact(fd, len, 4)) return {};
  Bytes b(tcpros::get_u32(len));
  read_exact(fd, b.data(), b.size());
  return b;
}
void write_all(int fd, const Bytes& b) { (void)!::write(fd, b.data(), b.size()); }

// Encodes the fields in the given order, each with its own length, behind an outer 4-byte length,
// as the header test below shows.
Bytes header(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::vector<std::pair<std::string_view, std::string_view>> f(fields);
  return encode_connection_header(f);
}
// Status byte, u32 length, body.
Bytes framed(uint8_t status, const Bytes& body) {
  // The length is written low byte first, so a 7-byte body gives {status, 7, 0, 0, 0} ahead of the
  // body.
  Bytes out(5 + body.size());
  out[0] = status;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(body.size() >> (8 * i));
  std::copy(body.begin(), body.end(), out.begin() + 5);
  return out;
}

// Accepts one connection on a loopback port and runs the script on it.
class Provider {
 public:
  // Port 0 lets the kernel pick a free loopback port, which getsockname reads back into port_;
  // accept runs on thread_ so the test can connect from its own thread, and only one connection is
  // ever taken.
  explicit Provider(std::function<void(int)> script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  // Shutting down the listening socket wakes an accept that never got a client, so the join cannot
  // hang when the client fails before connecting; the close comes only after the thread is done.
  ~Provider() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  ServiceClient client() const {
    return *ServiceClient::from_uri(kSpec, std::string(kSpec.name), "/me",
                                    "rosrpc://127.0.0.1:" + std::to_string(port_));
  }
  Bytes client_header;
  Bytes request;

 private:
  int listen_fd_;
  uint16_t port_;
  std::thread thread_;
};

// 28 is the sum of the two fields with their own 4-byte lengths: 4 + 12 for "callerid=/me" and 4 +
// 8 for "md5sum=*".
TEST(ConnectionHeader, EncodesAndDecodes) {
  auto h = header({{"callerid", "/me"}, {"md5sum", "*"}});
  EXPECT_EQ(h, (Bytes{28,  0,   0,   0,   12, 0, 0, 0, 'c', 'a', 'l', 'l', 'e', 'r', 'i', 'd',
                      '=', '/', 'm', 'e', 8,  0, 0, 0, 'm', 'd', '5', 's', 'u', 'm', '=', '*'}));
  // The decoder takes the fields without the outer length, hence subspan(4).
  auto fields = decode_connection_header(std::span(h).subspan(4));
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(*fields, (std::vector<std::pair<std::string, std::string>>{{"callerid", "/me"}, {"md5sum", "*"}}));
  Bytes bad = {3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(decode_connection_header(bad).error(), "connection header field without '=': abc");
  // Announces a 9-byte field where only 2 bytes follow.
  Bytes overlong = {9, 0, 0, 0, 'a', '='};
  EXPECT_FALSE(decode_connection_header(overlong).ok());
}

TEST(ServiceClientUri, NeedsRosrpcHostAndPort) {
  EXPECT_TRUE(ServiceClient::from_uri(kSpec, "/s", "/me", "rosrpc://localhost:1234").ok());
  EXPECT_EQ(ServiceClient::from_uri(kSpec, "/s", "/me", "rosrpc://[::1]:1234")->host(), "::1");
  EXPECT_FALSE(ServiceClient::from_uri(kSpec, "/s", "/me", "http://localhost:1234").ok());
  EXPECT_FALSE(ServiceClient::from_uri(kSpec, "/s", "/me", "rosrpc://localhost").ok());
  EXPECT_FALSE(ServiceClient::from_uri(kSpec, "/s", "/me", "rosrpc://localhost:99999").ok());
}

TEST(ServiceClientCall, SendsHeaderAndRequestAndReturnsTheAnswer) {
  Bytes seen_header, seen_request;
  {
    Provider p([&](int fd) {
      seen_header = read_block(fd);
      write_all(fd, header({{"callerid", "/volant_centrum"}}));
      seen_request = read_block(fd);
      // Status 1 marks success, and the call returns the body after the status byte and length:
      // here a string of 3 bytes with its own length.
      write_all(fd, framed(1, {3, 0, 0, 0, 'v', '1', '2'}));
    });
    auto r = p.client().call(Bytes{1, 2, 3}, 10s);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (Bytes{3, 0, 0, 0, 'v', '1', '2'}));
  }
  // The provider was destroyed at the end of the block, which joined its thread, so both captured
  // vectors are complete; read_block already dropped the outer length.
  auto fields = decode_connection_header(seen_header);
  ASSERT_TRUE(fields.ok());
  std::map<std::string, std::string> m(fields->begin(), fields->end());
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"callerid", "/me"},
                                                   {"service", "/volant_centrum/get_version"},
                                                   {"md5sum", "ea6caee1d037bfdd56d347874728af92"},
                                                   {"type", "ros_volant/CentrumGetVersion"}}));
  EXPECT_EQ(seen_request, (Bytes{1, 2, 3}));
}

TEST(ServiceClientCall, Failures) {
  struct Case {
    const char* name;
    std::function<void(int)> script;
    std::string error;  // prefix
  };
  const Case cases[] = {
      {"failure status carries the provider's text",
       [](int fd) {
         read_block(fd);
         write_all(fd, header({{"callerid", "/c"}}));
         read_block(fd);
         write_all(fd, framed(0, {'n', 'o', 'p', 'e'}));
       },
       "nope"},
      {"header refusal",
       [](int fd) {
         read_block(fd);
         // A header with an error field in place of callerid refuses the call, and the client's
         // error starts with that field's text.
         write_all(fd, header({{"error", "md5sums do not match"}}));
       },
       "md5sums do not match"},
      {"header without callerid",
       [](int fd) {
         read_block(fd);
         write_all(fd, header({{"md5sum", "x"}}));
       },
       "the service's connection header has no callerid"},
      {"announced answer beyond the cap",
       [](int fd) {
         read_block(fd);
         write_all(fd, header({{"callerid", "/c"}}));
         read_block(fd);
         // Status 1 followed by a length of 0xffffffff, which is past the answer cap; the error
         // begins with the provider's address.
         write_all(fd, Bytes{1, 0xff, 0xff, 0xff, 0xff});
       },
       "127.0.0.1:"},
      {"announced header beyond the cap",
       [](int fd) {
         read_block(fd);
         // A header length of 0x7fffffff, low byte first, past the header cap, with no field
         // following it.
         write_all(fd, Bytes{0xff, 0xff, 0xff, 0x7f});
       },
       "127.0.0.1:"},
      {"connection closed midway",
       [](int fd) {
         read_block(fd);
         write_all(fd, header({{"callerid", "/c"}}));
         read_block(fd);
         // Announces 10 bytes but sends 1; the script then returns and the socket closes.
         write_all(fd, Bytes{1, 10, 0, 0, 0, 'a'});
       },
       "connection closed by 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Provider p(c.script);
    auto r = p.client().call(Bytes{}, 10s);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
}

TEST(ServiceClientCall, CapsAreNamedInTheError) {
  Provider p([](int fd) {
    read_block(fd);
    write_all(fd, header({{"callerid", "/c"}}));
    read_block(fd);
    write_all(fd, Bytes{1, 0xff, 0xff, 0xff, 0xff});
  });
  auto r = p.client().call(Bytes{}, 10s);
  ASSERT_FALSE(r.ok());
  // 4294967295 is the 0xffffffff announced after the status byte, and the error names it together
  // with the limit.
  EXPECT_NE(r.error().find("announced a answer of 4294967295 bytes, more than the limit of 16777216"),
            std::string::npos)
      << r.error();
}

TEST(ServiceClientCall, SilentProviderTimesOut) {
  Provider p([](int fd) {
    read_block(fd);
    uint8_t b;
    read_exact(fd, &b, 1);  // until the client gives up and closes
  });
  auto t0 = std::chrono::steady_clock::now();
  // 300 ms is the call's whole budget; the error must state it and the call must not return
  // sooner.
  auto r = p.client().call(Bytes{}, 300ms);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("no answer from 127.0.0.1:")) << r.error();
  EXPECT_TRUE(r.error().ends_with(" within 300 ms")) << r.error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
}

TEST(ServiceClientCall, RefusedConnection) {
  // A socket bound to port 0 that never listens holds a free port; once it is closed, a connect to
  // that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  auto port = std::to_string(ntohs(a.sin_port));
  ::close(fd);  // nobody listens there now
  auto c = *ServiceClient::from_uri(kSpec, "/s", "/me", "rosrpc://127.0.0.1:" + port);
  auto r = c.call(Bytes{}, 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "could not connect to 127.0.0.1:" + port + ": Connection refused (os error 111)");
}

}  // namespace
}  // namespace ros_link
