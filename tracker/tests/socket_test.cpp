/*
 * Opens the output socket against real receiving peers and checks the result. A datagram built by
 * write_detection_datagram is sent to both a Unix and a UDP peer and read back field by field.
 * Further tests cover the bound local address, the send timeout, malformed addresses, a peer that
 * stops reading and a peer that is gone. Error texts are compared through io_text.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "common/log.h"
#include "datagram_bytes.h"
#include "socket_peer.h"
#include "tracker/datagram.h"
#include "tracker/output_socket.h"

namespace tracker {
namespace {

using testing::SocketPeer;

using testing::at;

// A non-IoError kind records a test failure and returns "". The table comparisons then fail
// visibly instead of dereferencing nothing.
std::string io_text(const ImageTrackerError& e) {
  EXPECT_TRUE(e.kind().is(ImageTrackerErrorKind::Tag::IoError)) << e.kind().debug();
  return e.kind().io_error() ? e.kind().io_error()->display() : "";
}

class RealPeer : public ::testing::TestWithParam<bool> {};

TEST_P(RealPeer, PeerParsesTheDatagramBack) {
  // The parameter true picks the Unix peer and false picks the UDP peer.
  SocketPeer peer = GetParam() ? SocketPeer::unix_peer() : SocketPeer::udp_peer();
  auto sock = OutputSocket::open(peer.address());
  ASSERT_TRUE(sock.ok()) << sock.error().kind().debug();
  EXPECT_EQ(sock.value().family(), GetParam() ? OutputSocket::Family::Unix : OutputSocket::Family::Udp);

  std::vector<DetectedPoint> pts{{5.5, 6.5, 9.0, PointOrientation{-1.0, 3.0}, 5, 6, 1.f, 2.f, 30, 77}};
  std::vector<uint8_t> dg;
  // The frame number has more than 32 bits, and only its low 32 bits, 0x23456789, come back at
  // offset 46. With the final argument 2, the x of 5.5 and the y of 6.5 come back doubled as 11.0
  // and 13.0.
  ASSERT_TRUE(write_detection_datagram(dg, "cam_a", 1700000000.25, 0x1'2345'6789ULL, pts, 2).ok());
  ASSERT_TRUE(sock.value().send(dg).ok());

  auto got = peer.receive();
  ASSERT_TRUE(got);
  // 116 bytes is a 58-byte header plus one 58-byte point.
  ASSERT_EQ(got->size(), 116u);
  // The first byte holds the name's length, and the name follows it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data()) + 1, (*got)[0]), "cam_a");
  EXPECT_EQ(at<double>(*got, 38), 1700000000.25);
  EXPECT_EQ(at<uint32_t>(*got, 46), 0x23456789u);
  EXPECT_EQ(at<uint32_t>(*got, 50), 1u);
  EXPECT_EQ(at<double>(*got, 58), 11.0);
  EXPECT_EQ(at<double>(*got, 66), 13.0);
  EXPECT_EQ(at<double>(*got, 58 + 24), -1.0);
  EXPECT_EQ((*got)[58 + 40], 1);
  EXPECT_EQ((*got)[58 + 41], 77);
}

INSTANTIATE_TEST_SUITE_P(UnixAndUdp, RealPeer, ::testing::Bool());

TEST(OutputSocket, UdpOnLoopbackBindsToLoopback) {
  SocketPeer peer = SocketPeer::udp_peer();
  auto sock = OutputSocket::open(peer.address());
  ASSERT_TRUE(sock.ok());
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ASSERT_EQ(::getsockname(sock.value().fd(), reinterpret_cast<sockaddr*>(&local), &len), 0);
  EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
  // A nonzero port shows the socket was really bound and not left unbound.
  EXPECT_NE(local.sin_port, 0);
}

TEST(OutputSocket, SendTimeoutIsOneMicrosecond) {
  SocketPeer peer = SocketPeer::unix_peer();
  auto sock = OutputSocket::open(peer.address());
  ASSERT_TRUE(sock.ok());
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(sock.value().fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  // 1 us requested; the kernel rounds it up to one clock tick.
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_GT(tv.tv_usec, 0);
  // The 10 000 µs ceiling allows a clock tick as coarse as 100 Hz.
  EXPECT_LE(tv.tv_usec, 10'000);
}

TEST(OutputSocket, OpenFailures) {
  struct Row {
    std::string address;
    std::string text;
  };
  // The rows cover paths that are too long, with and without a leading NUL, an empty path, a
  // missing directory, an out-of-range port and an address with no port.
  const Row rows[] = {
      {"file://" + std::string(108, 'a'), "path must be shorter than SUN_LEN"},
      {"file://" + std::string(1, '\0') + std::string(108, 'a'), "path must be no longer than SUN_LEN"},
      {"file://", "Invalid argument (os error 22)"},
      {"file:///nonexistent-dir-q2/sock", "No such file or directory (os error 2)"},
      {"127.0.0.1:99999", "invalid port value"},
      {"no-port-here", "invalid socket address"},
  };
  // Every row must fail, and its displayed OS text must match exactly.
  for (const Row& r : rows) {
    auto s = OutputSocket::open(r.address);
    ASSERT_FALSE(s.ok()) << r.address;
    EXPECT_EQ(io_text(s.error()), r.text) << r.address;
  }
}

TEST(OutputSocket, FullPeerDropsWithWarning) {
  SocketPeer peer = SocketPeer::unix_peer();
  auto sock = OutputSocket::open(peer.address());
  ASSERT_TRUE(sock.ok());
  q2::log::Capture cap("warn");
  std::vector<uint8_t> dg(58 + 58 * 5, 1);
  // The peer never reads, so its queue fills. Each send must still return ok, because dropping is
  // only a warning. The loop stops at 10 000 sends so it cannot run forever.
  for (int i = 0; i < 10'000 && !cap.contains("dropping socket data"); ++i) ASSERT_TRUE(sock.value().send(dg).ok());
  EXPECT_TRUE(cap.contains("dropping socket data"));
}

TEST(OutputSocket, GonePeerIsAnIoError) {
  // The peer is destroyed when the lambda returns, so the send goes to a socket that no longer has
  // a receiver.
  auto sock = [] {
    SocketPeer peer = SocketPeer::unix_peer();
    auto s = OutputSocket::open(peer.address());
    EXPECT_TRUE(s.ok());
    return std::move(s).value();
  }();
  // The failure is logged at error level as well as being returned.
  q2::log::Capture cap("error");
  std::vector<uint8_t> dg(58, 0);
  auto r = sock.send(dg);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(io_text(r.error()), "Connection refused (os error 111)");
  EXPECT_TRUE(cap.contains("error sending socket data: Connection refused (os error 111)"));
}

}  // namespace
}  // namespace tracker
