#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/testing/resource_limit.h"
#include "ui_server_fixture.h"

namespace {

using namespace ui_server_test;

int highest_open_fd() {
  int highest = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
  ::closedir(d);
  return highest;
}

int connect_loopback(int fd, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// Sends "GET /" with "Connection: close" on a connected socket and returns
// all it reads, then closes the socket.
std::string get_root(int fd, uint16_t port) {
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::string reply;
  if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

// Running out of descriptors pauses accepting instead of ending the server;
// the waiting connection is served once descriptors are free again.
TEST(AcceptRetry, DescriptorExhaustionIsRetried) {
  q2::log::Capture capture("pavo_backend=info");
  UiServer server;
  // One request served first: the server is up, and the process has been
  // through its serving path while descriptors were free. (Under
  // UndefinedBehaviorSanitizer this matters: the runtime checks a type it
  // meets for the first time through a pipe, and with no descriptor left it
  // reports every such object as having an invalid vptr.)
  int warm = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(warm, 0);
  ASSERT_EQ(connect_loopback(warm, server.port()), 0);
  ASSERT_EQ(get_root(warm, server.port()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // Its descriptor in the server is gone too: one freed after the fillers
  // below would take the connection at once, and the accept after it would
  // meet the exhaustion instead.
  ASSERT_TRUE(eventually([&] { return server.open_connections() == 0; }));
  // The client's socket exists beforehand: connecting needs no descriptor.
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);

  q2::testing::ResourceLimit low(RLIMIT_NOFILE, static_cast<rlim_t>(highest_open_fd() + 64));
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);

  int connected = connect_loopback(client, server.port());
  bool warned = eventually([&] {
    return capture.contains("error accepting connection: Too many open files (os error 24); retrying every 100 ms");
  });
  for (int fd : fillers) ::close(fd);
  ASSERT_TRUE(low.restore());
  ASSERT_EQ(connected, 0);
  EXPECT_TRUE(warned);

  std::string reply = get_root(client, server.port());
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
  EXPECT_TRUE(capture.contains("accepting connections again")) << ::testing::PrintToString(capture.messages());
}

}  // namespace
