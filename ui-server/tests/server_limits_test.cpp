// The server against clients that send too little, too slowly, or too many
// connections, on loopback with shortened limits.
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "curl_process.h"
#include "raw_client.h"
#include "ui_server_fixture.h"

namespace {

using namespace ui_server_test;
using namespace std::chrono_literals;
using ui_server::ServerLimits;

std::string host_line(const UiServer& server) { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

// A request whose header never ends.
std::string half_open_request(const UiServer& server) { return "GET / HTTP/1.1\r\n" + host_line(server); }

std::string event_stream_request(const UiServer& server) {
  return "GET /tarsio-events HTTP/1.1\r\n" + host_line(server) + "Accept: text/event-stream\r\n\r\n";
}

// Opens `n` connections that each send the start of a request and no more.
std::vector<std::unique_ptr<RawClient>> open_half_open(const UiServer& server, size_t n) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (size_t i = 0; i < n; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    EXPECT_TRUE(clients.back()->connected());
    EXPECT_TRUE(clients.back()->send(half_open_request(server)));
  }
  return clients;
}

// Each kind of client that stops short is closed once its time is up, and
// is sent nothing (a kept-alive one only the answer it asked for).
TEST(ServerLimits, ClientsThatStopShortAreClosed) {
  UiServer server(ServerLimits{.request_read = 200ms, .keep_alive_idle = 200ms});
  struct Row {
    const char* name;
    std::string sent;
    const char* answer;
  };
  const Row rows[] = {
      {"nothing sent", "", ""},
      {"part of a header", half_open_request(server), ""},
      {"header but only part of the body",
       "POST /callback HTTP/1.1\r\n" + host_line(server) +
           "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"na",
       ""},
      {"one request, then idle", "GET /index.html HTTP/1.1\r\n" + host_line(server) + "\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const auto& r : rows) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->send(r.sent));
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(clients[i]->wait_closed());
    const std::string& got = clients[i]->received();
    if (std::string_view(rows[i].answer).empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got.rfind(rows[i].answer, 0), 0u) << got.substr(0, 200);
    }
  }
  EXPECT_TRUE(eventually([&] { return server.open_connections() == 0; }));
}

// The time limit covers the whole request: a header sent a byte at a time
// does not extend it.
TEST(ServerLimits, TricklingHeaderDoesNotExtendTheTime) {
  UiServer server(ServerLimits{.request_read = 500ms});
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  std::string header = "GET / HTTP/1.1\r\n" + host_line(server) + "X-Slow: " + std::string(2000, 'a');
  bool closed = false;
  for (char c : header) {  // would take 100 s to the end
    if (!client.send(std::string_view(&c, 1)) || !client.read_some(50ms)) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(client.received(), "");
}

// With free slots, a request is served at once, long before the read time
// limit (a minute) would free anything.
TEST(ServerLimits, RequestIsServedAtOnceWhileSlotsRemain) {
  UiServer server(ServerLimits{.request_read = 60s, .max_connections = 8});
  auto idle = open_half_open(server, 7);
  ASSERT_TRUE(eventually([&] { return server.open_connections() == 7; }));
  auto reply = curl({server.url("/")});  // gives up after 30 s
  EXPECT_EQ(reply.exit_code, 0);
  EXPECT_EQ(reply.status, 200u);
}

// More half-open connections than the server takes: it holds no more than
// its cap, the rest wait, a normal request is served once the read time
// limit has freed slots, and every half-open connection is closed.
TEST(ServerLimits, OverTheCapClientsWaitAndAreServedInTurn) {
  q2::log::Capture capture("pavo_backend=warn");
  UiServer server(ServerLimits{.request_read = 1s, .max_connections = 8});
  auto idle = open_half_open(server, 12);
  ASSERT_TRUE(eventually([&] { return server.open_connections() == 8; }));
  std::this_thread::sleep_for(200ms);  // room for a (wrong) ninth accept
  EXPECT_EQ(server.open_connections(), 8u);
  EXPECT_TRUE(capture.contains("8 connections open, the most this server keeps; new connections wait until one ends"));

  auto reply = curl({server.url("/")});
  EXPECT_EQ(reply.exit_code, 0);
  EXPECT_EQ(reply.status, 200u);
  for (auto& c : idle) {
    EXPECT_TRUE(c->wait_closed());
    EXPECT_EQ(c->received(), "");
  }
  EXPECT_TRUE(eventually([&] { return server.open_connections() == 0; }));
}

// An event stream has no time limit: it outlives the read time limit (shown
// by a half-open connection opened after it being closed) and still gets
// every change.
TEST(ServerLimits, EventStreamOutlivesTheReadTimeLimit) {
  UiServer server(ServerLimits{.request_read = 200ms, .keep_alive_idle = 200ms});
  CurlStream stream({"-N", "-H", "Accept: text/event-stream", server.url("/tarsio-events")});
  ASSERT_TRUE(stream.wait_for_count(kStateEvent, 1)) << stream.output();
  for (int round = 1; round <= 3; ++round) {
    RawClient later(server.port());
    ASSERT_TRUE(later.send(half_open_request(server)));
    ASSERT_TRUE(later.wait_closed());
    server.store->modify([round](wire::SharedState& s) { s.image_width = static_cast<uint32_t>(round); });
    ASSERT_TRUE(stream.wait_for_count(kStateEvent, 1 + static_cast<size_t>(round))) << stream.output();
  }
  EXPECT_EQ(server.open_connections(), 1u);
}

// Writes of an event stream may take any time while the client keeps
// reading; a client that takes nothing at all for the write time limit
// loses the connection, and its stream closes.
TEST(ServerLimits, SlowEventStreamReaderKeepsItsStreamAStalledOneLosesIt) {
  UiServer server(ServerLimits{.write_stall = 1s});
  auto sender_of = [&](ui_server::ConnectionId id) {
    return server.event_streams->with_lock([id](auto& m) { return m.at(id).chunk_sender; });
  };

  RawClient slow(server.port(), 64 * 1024);
  ASSERT_TRUE(slow.send(event_stream_request(server)));
  ASSERT_TRUE(slow.wait_for(kStateEvent));
  ASSERT_TRUE(eventually([&] { return server.event_streams->contains(0); }));
  // Far more than the kernel buffers on both sides; read at about 6 MB/s it
  // takes a few write time limits, in small steps of progress.
  const size_t big = 16u << 20;
  ASSERT_TRUE(sender_of(0).try_send(ui_server::Chunk(std::string(big, 'x'))).ok());
  size_t before = slow.received_size();
  while (slow.received_size() < before + big) {
    ASSERT_TRUE(slow.read_some(1s)) << "closed after " << slow.received_size() - before << " bytes";
    std::this_thread::sleep_for(10ms);
  }
  server.store->modify([](wire::SharedState& s) { s.image_width = 7; });
  EXPECT_TRUE(slow.wait_for("\"image_width\":7"));

  RawClient stalled(server.port(), 4096);
  ASSERT_TRUE(stalled.send(event_stream_request(server)));
  ASSERT_TRUE(stalled.wait_for(kStateEvent));
  ASSERT_TRUE(eventually([&] { return server.event_streams->contains(1); }));
  auto sender = sender_of(1);
  ASSERT_TRUE(sender.try_send(ui_server::Chunk(std::string(big, 'y'))).ok());
  EXPECT_TRUE(eventually([&] { return sender.is_closed(); }));
  EXPECT_TRUE(eventually([&] { return server.open_connections() == 1; }));
}

}  // namespace
