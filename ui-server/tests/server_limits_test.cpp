// The server against clients that send too little, too slowly, or too many
// connections, on loopback with shortened limits.
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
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

// A request whose header never ends.
std::string half_open_request(const UiServer& server) { return "GET / HTTP/1.1\r\n" + host_line(server); }

std::string callback_request(const UiServer& server, std::string_view more_headers = "") {
  const std::string body = R"({"name":"held","args":null})";
  return "POST /callback HTTP/1.1\r\n" + host_line(server) + std::string(more_headers) +
         "Cookie: " + UiServer::client_cookie() +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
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

// What a connection holding a place at the cap does.
enum class Holder {
  half_open,          // sent the start of a request only
  young_half_open,    // the same, opened just before the newcomer
  idle,               // one request answered, kept alive
  later_request,      // one request answered, the next one half sent
  stream_never_read,  // an event stream whose client reads nothing
  stream_reading,     // an event stream whose client read what came
  stream_stalled,     // an event stream whose client stopped reading a big event
  answer_unread,      // many answers asked for at once, none read: their write stalls
  worked_on,          // a callback waiting for room in the held listener's queue
};

// A state event far bigger than the kernel buffers on both sides.
const size_t kBigEvent = 16u << 20;

// A font: 40 of them are far more than the kernel buffers on both sides.
const std::string kBigFile = "/static/media/Roboto-Regular.ttf";

std::unique_ptr<RawClient> open_holder(const UiServer& server, Holder kind) {
  const bool never_reads =
      kind == Holder::stream_never_read || kind == Holder::stream_stalled || kind == Holder::answer_unread;
  auto c = std::make_unique<RawClient>(server.port(), never_reads ? 2048 : 0);
  EXPECT_TRUE(c->connected());
  switch (kind) {
    case Holder::half_open:
    case Holder::young_half_open:
      EXPECT_TRUE(c->send(half_open_request(server)));
      break;
    case Holder::idle:
    case Holder::later_request:
      EXPECT_TRUE(c->send("GET /nothing HTTP/1.1\r\n" + host_line(server) + "\r\n"));
      EXPECT_TRUE(c->wait_for("HTTP/1.1 404 Not Found\r\n", 10s) && c->wait_for("\r\n\r\n", 10s)) << c->received();
      if (kind == Holder::later_request) {
        EXPECT_TRUE(c->send(half_open_request(server)));
      }
      break;
    case Holder::stream_never_read:
    case Holder::stream_stalled:
      EXPECT_TRUE(c->send(event_stream_request(server)));
      break;
    case Holder::stream_reading:
      EXPECT_TRUE(c->send(event_stream_request(server)));
      EXPECT_TRUE(c->wait_for(kStateEvent, 10s)) << c->received();
      break;
    case Holder::answer_unread: {
      std::string requests;
      for (int i = 0; i < 40; ++i) requests += "GET " + kBigFile + " HTTP/1.1\r\n" + host_line(server) + "\r\n";
      EXPECT_TRUE(c->send(requests));
      break;
    }
    case Holder::worked_on:
      EXPECT_TRUE(c->send(callback_request(server)));
      EXPECT_TRUE(c->read_some(200ms));
      EXPECT_EQ(c->received(), "") << "answered while the listener is held";
      break;
  }
  return c;
}

// Holds the server's callbacks and fills the listener's queue, each on a
// connection that is gone when this returns: every later callback waits
// for room.
void fill_held_callbacks(UiServer& server) {
  server.hold_callbacks();
  for (int i = 0; i < 11; ++i) {  // one for the held sink, ten for its queue
    RawClient filler(server.port());
    ASSERT_TRUE(filler.send(callback_request(server, "Connection: close\r\n")));
    ASSERT_TRUE(filler.wait_closed(10s));
    ASSERT_EQ(filler.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << filler.received();
  }
}

// GET / on a new connection: the time to the whole answer's head, or
// nullopt when it is not a 200 within `within`.
std::optional<std::chrono::milliseconds> newcomer_get(const UiServer& server, std::chrono::milliseconds within = 5s) {
  auto begin = std::chrono::steady_clock::now();
  RawClient c(server.port());
  if (!c.connected() || !c.send("GET / HTTP/1.1\r\n" + host_line(server) + "Connection: close\r\n\r\n") ||
      !c.wait_for("\r\n\r\n", within) || c.received().rfind("HTTP/1.1 200 OK\r\n", 0) != 0)
    return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}

// At the cap, a newcomer is answered at once (the limits are a minute, so
// nothing ends by itself), and the connection closed to make room is the
// one least worth keeping: one whose request (first or later) is not whole
// (oldest first), then an idle kept-alive one, then one with a write under
// way (an answer or an event stream) whose client has taken nothing for
// longest, then the oldest stream. One whose request the service is
// working on is never closed: when all are, the newcomer is closed
// instead, and they are answered once their callbacks find room.
TEST(ServerLimits, AtTheCapANewcomerTakesThePlaceOfTheConnectionLeastWorthKeeping) {
  using enum Holder;
  constexpr size_t kNewcomer = SIZE_MAX;
  struct Row {
    const char* name;
    std::vector<Holder> holders;  // in the order they connect; as many as the cap
    size_t closed;                // which of them makes room (kNewcomer: none)
  };
  const Row rows[] = {
      {"half-open requests", {half_open, half_open, half_open}, 0},
      {"idle kept-alive connections", {idle, idle, idle}, 0},
      {"event streams never read", {stream_never_read, stream_never_read, stream_never_read}, 0},
      {"event streams that read", {stream_reading, stream_reading, stream_reading}, 0},
      {"half-sent later requests", {later_request, later_request}, 0},
      {"a half-open request before an older idle one", {idle, stream_reading, half_open, half_open}, 2},
      {"an idle connection before older streams", {stream_reading, stream_never_read, idle, idle}, 2},
      {"a stalled stream before an older reading one", {stream_reading, stream_stalled, stream_reading}, 1},
      {"a half-sent later request before older streams", {stream_reading, stream_never_read, later_request}, 2},
      {"a stream before an older one being worked on by the service", {worked_on, stream_reading}, 1},
      {"a stream before a half-open newcomer", {stream_reading, young_half_open}, 0},
      {"an answer whose client takes nothing goes before an older stream with nothing to write",
       {stream_reading, answer_unread},
       1},
      // The answer stalled when it was asked for, the stream only now.
      {"of two stalled writes, the one stalled longer goes first", {stream_stalled, answer_unread}, 1},
      {"every one being worked on by the service: the newcomer", {worked_on, worked_on}, kNewcomer},
  };
  // Every row's server and holders first, so that one wait gives the
  // half-open ones time to have had their chance in all of them.
  struct Held {
    std::unique_ptr<UiServer> server;
    std::vector<std::unique_ptr<RawClient>> clients;
  };
  std::vector<Held> held;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto& h = held.emplace_back();
    h.server = std::make_unique<UiServer>(ServerLimits{
        .request_read = 60s, .keep_alive_idle = 60s, .write_stall = 60s, .max_connections = row.holders.size()});
    if (std::ranges::count(row.holders, worked_on)) fill_held_callbacks(*h.server);
    for (Holder kind : row.holders)
      if (kind != young_half_open) h.clients.push_back(open_holder(*h.server, kind));
    ASSERT_TRUE(eventually([&] { return h.server->open_connections() == h.clients.size(); }));
  }
  std::this_thread::sleep_for(1500ms);

  for (size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.name);
    UiServer& server = *held[r].server;
    auto& clients = held[r].clients;
    const size_t cap = row.holders.size();
    if (std::ranges::count(row.holders, stream_stalled)) {
      // A big event: the readers take it all, the stalled one cannot.
      std::vector<size_t> before;
      for (auto& c : clients) before.push_back(c->received_size());
      server.store->modify([](wire::SharedState& s) { s.format_str = std::string(kBigEvent, 'x'); });
      for (size_t i = 0; i < cap; ++i)
        if (row.holders[i] == stream_reading) {
          ASSERT_TRUE(clients[i]->wait_for_size(before[i] + kBigEvent, 30s));
        }
    }
    for (size_t i = 0; i < cap; ++i)
      if (row.holders[i] == young_half_open) clients.insert(clients.begin() + i, open_holder(server, young_half_open));
    ASSERT_TRUE(eventually([&] { return server.open_connections() == cap; }));

    if (row.closed == kNewcomer) {
      RawClient newcomer(server.port());
      EXPECT_TRUE(newcomer.send("GET / HTTP/1.1\r\n" + host_line(server) + "\r\n"));
      EXPECT_TRUE(newcomer.wait_closed(5s));
      EXPECT_EQ(newcomer.received(), "");
    } else {
      auto took = newcomer_get(server);
      ASSERT_TRUE(took.has_value());
      EXPECT_LT(*took, 5s);
      EXPECT_TRUE(clients[row.closed]->wait_closed(5s));
    }
    EXPECT_LE(server.open_connections(), cap);
    for (size_t i = 0; i < cap; ++i)
      if (i != row.closed) {
        EXPECT_TRUE(clients[i]->read_some(0ms)) << "closed: " << i;
      }
    if (std::ranges::count(row.holders, worked_on)) {
      server.release_callbacks();
      for (size_t i = 0; i < cap; ++i)
        if (row.holders[i] == worked_on) {
          EXPECT_TRUE(clients[i]->wait_for("HTTP/1.1 200 OK\r\n", 10s)) << i << ": " << clients[i]->received();
        }
    }
  }
}

// A flood of connections that send nothing closes its own oldest first: a
// newcomer is answered, an event stream is kept, and no more than the cap
// are ever open.
TEST(ServerLimits, AFloodOfHalfOpenConnectionsLeavesTheStreamsAlone) {
  const size_t cap = 16;
  q2::log::Capture capture("pavo_backend=warn");
  UiServer server(ServerLimits{.request_read = 60s, .max_connections = cap});
  auto stream = open_holder(server, Holder::stream_reading);
  std::atomic<bool> flooding{true};
  std::atomic<size_t> most{0};
  std::thread watch([&] {
    while (flooding) most = std::max(most.load(), server.open_connections());
  });
  auto flood = open_half_open(server, 5 * cap);
  auto took = newcomer_get(server);
  flooding = false;
  watch.join();
  ASSERT_TRUE(took.has_value());
  EXPECT_LT(*took, 5s);
  EXPECT_LE(most.load(), cap);
  // The stream, and the newest half-open ones but the one that made room
  // for the newcomer (which is gone too).
  const size_t kept = cap - 2;
  EXPECT_TRUE(eventually([&] { return server.open_connections() == kept + 1; }));
  EXPECT_TRUE(stream->read_some(0ms));
  server.store->modify([](wire::SharedState& s) { s.image_width = 7; });
  EXPECT_TRUE(stream->wait_for("\"image_width\":7", 10s));
  for (size_t i = 0; i < flood.size(); ++i) {
    SCOPED_TRACE(i);
    if (i + kept < flood.size())
      EXPECT_TRUE(flood[i]->wait_closed(5s));
    else
      EXPECT_TRUE(flood[i]->read_some(0ms));
  }
  // One warning line for all of them (at most one a minute).
  auto warnings = capture.messages();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "16 connections open, the most this server keeps; closed 1 since the last note (1 without a whole "
            "request, 0 idle, 0 with a write under way and 0 event streams with nothing to write to make room for "
            "new ones, 0 new ones while the service was working on every connection's request)");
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
// loses the connection: what is not yet in the kernel's buffers is never
// sent, and the stream ends and leaves the tables.
TEST(ServerLimits, SlowEventStreamReaderKeepsItsStreamAStalledOneLosesIt) {
  for (bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "slow reader" : "stalled reader");
    UiServer server(ServerLimits{.write_stall = 1s});
    RawClient client(server.port(), reads ? 64 * 1024 : 4096);
    ASSERT_TRUE(client.send(event_stream_request(server)));
    ASSERT_TRUE(client.wait_for(kStateEvent, 10s));
    size_t before = client.received_size();
    // Far more than the kernel buffers on both sides.
    server.store->modify([](wire::SharedState& s) { s.format_str = std::string(kBigEvent, 'x'); });
    if (reads) {
      // At about 6 MB/s it takes a few write time limits, in small steps of
      // progress.
      auto deadline = std::chrono::steady_clock::now() + 60s;
      while (client.received_size() < before + kBigEvent) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << client.received_size() - before << " bytes";
        ASSERT_TRUE(client.read_some(1s)) << "closed after " << client.received_size() - before << " bytes";
        std::this_thread::sleep_for(10ms);
      }
      server.store->modify([](wire::SharedState& s) {
        s.format_str = q2::SharedText();
        s.image_width = 7;
      });
      EXPECT_TRUE(client.wait_for("\"image_width\":7", 10s));
      EXPECT_TRUE(client.read_some(0ms));
    } else {
      // Reading nothing until the server has ended the connection: a read
      // before would let the write go on.
      EXPECT_TRUE(eventually([&] { return server.open_connections() == 0; }, 60s));
      EXPECT_TRUE(client.wait_closed(10s));
      EXPECT_LT(client.received_size() - before, kBigEvent);
      // Its failed write ended it: it leaves both tables with no change to
      // find it closed.
      EXPECT_TRUE(eventually([&] { return server.event_streams->size() == 0 && server.connections->size() == 0; }, 2s));
    }
  }
}

}  // namespace
