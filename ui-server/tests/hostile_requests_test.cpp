// Requests shaped to hurt the server: parts too long to store, memory
// grown by many small fields, bodies that would pass for requests. Each is
// refused and its connection closed, the server's memory stays bounded,
// and the server goes on serving.
#include <utility>  // before any Boost.Asio header

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/testing/own_allocator.h"
#include "raw_client.h"
#include "ui_server_fixture.h"

#ifdef Q2_OWN_ALLOCATOR
// The sanitizer runtime's count of heap bytes in use (GCC ships no header
// that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace ui_server_test;
using namespace std::chrono_literals;

// The memory this process uses, in bytes: its resident memory, or with a
// sanitizer's allocator the heap in use (what it keeps in quarantine and
// its shadow memory would swamp the resident figure).
size_t memory_in_use() {
#ifdef Q2_OWN_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
#endif
}

// The most memory in use while it lives, sampled every few ms.
class MemoryPeak {
 public:
  MemoryPeak() : base_(memory_in_use()), thread_([this] { run(); }) {}
  ~MemoryPeak() { stop(); }
  size_t growth() {
    stop();
    return peak_ > base_ ? peak_ - base_ : 0;
  }

 private:
  void run() {
    while (!done_) {
      peak_ = std::max(peak_.load(), memory_in_use());
      std::this_thread::sleep_for(2ms);
    }
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t base_;
  std::atomic<size_t> peak_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::string repeated(std::string_view piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

constexpr size_t kMiB = 1024 * 1024;

TEST(HostileRequests, AreRefusedWithBoundedMemoryAndTheServerGoesOn) {
  UiServer server(ui_server::ServerLimits{.request_read = 2s});
  const std::string host = host_line(server);
  const std::string chunked_get = "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string cookie = "Cookie: " + UiServer::client_cookie() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // A whole callback, to be sent as another request's body.
  const std::string body = R"({"name":"smuggled","args":null})";
  const std::string callback = "POST /callback HTTP/1.1\r\n" + host + cookie + json +
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string with_callback_body = "Content-Length: " + std::to_string(callback.size()) + "\r\n\r\n" + callback;
  const std::string one_mib_of_fields = repeated("a:\r\n", kMiB);
  const std::string one_mib_of_a(kMiB, 'a');
  const std::string long_extension_chunks = repeated("1;x=" + std::string(4000, 'a') + "\r\nz\r\n", kMiB);

  struct Row {
    const char* name;
    std::string head;
    const std::string* tail = nullptr;  // sent after the head, again and again
    size_t tail_times = 0;              // 0: until the connection closes
    const char* status = "";            // the answer's status line; "": none at all
  };
  const Row rows[] = {
      // Beast's field container throws for a value of 64 KiB or more.
      {"a trailer field of 65,534 bytes", chunked_get + "0\r\nX: " + std::string(65534, 'a') + "\r\n\r\n", nullptr, 0,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a trailer section of 9 KiB",
       chunked_get + "0\r\n" + repeated("X: aaaaaaaaaaaaaaaaaaaaaaaaaa\r\n", 9 * 1024) + "\r\n", nullptr, 0,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a header block of 50 MiB of empty fields", "GET / HTTP/1.1\r\n" + host, &one_mib_of_fields, 50,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a trailer section of 10 MiB of empty fields", chunked_get + "0\r\n", &one_mib_of_fields, 10,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a chunk extension of 50 MiB", chunked_get + "1;x=", &one_mib_of_a, 50, "HTTP/1.1 400 Bad Request"},
      {"a chunk extension of 5,000 bytes", chunked_get + "1;x=" + std::string(5000, 'a') + "\r\nz\r\n0\r\n\r\n",
       nullptr, 0, "HTTP/1.1 400 Bad Request"},
      // Chunks of one byte with long extensions reach the body limit only
      // after gigabytes: the read time limit ends it, answering nothing.
      {"a chunked body that does not end in time",
       "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", &long_extension_chunks, 0, ""},
      // Framing that would let the body pass for the next request.
      {"Transfer-Encoding xchunked",
       "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n\r\n" + callback, nullptr, 0,
       "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding chunked, identity",
       "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, identity\r\n\r\n" + callback, nullptr, 0,
       "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding in two lines",
       "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           callback,
       nullptr, 0, "HTTP/1.1 400 Bad Request"},
      {"Transfer-Encoding before Content-Length",
       "POST /nothing HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n" + with_callback_body, nullptr, 0,
       "HTTP/1.1 400 Bad Request"},
      {"Content-Length before Transfer-Encoding",
       "POST /nothing HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(callback.size()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + callback,
       nullptr, 0, "HTTP/1.1 400 Bad Request"},
      {"two Content-Lengths that differ",
       "POST /nothing HTTP/1.1\r\n" + host + "Content-Length: 0\r\n" + with_callback_body, nullptr, 0,
       "HTTP/1.1 400 Bad Request"},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    MemoryPeak memory;
    const auto begin = std::chrono::steady_clock::now();
    // The client sends on while the server answers and closes.
    std::thread sender([&] {
      if (!client.send(row.head) || !row.tail) return;
      for (size_t i = 0; row.tail_times == 0 || i < row.tail_times; ++i)
        if (!client.send(*row.tail) || std::chrono::steady_clock::now() - begin > 30s) return;
    });
    EXPECT_TRUE(client.wait_closed(30s));
    sender.join();
    const auto took = std::chrono::steady_clock::now() - begin;
    const size_t grown = memory.growth();
    std::printf("%s: closed after %lld ms, memory growth %.1f MiB\n", row.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<double>(grown) / kMiB);
    EXPECT_LT(grown, 16 * kMiB) << grown << " bytes";
    const std::string& got = client.received();
    if (std::string_view(row.status).empty()) {
      EXPECT_EQ(got, "");
      EXPECT_LT(took, 2s + 3s);  // the read time limit, and some
    } else {
      EXPECT_EQ(got.rfind(std::string(row.status) + "\r\n", 0), 0u) << got.substr(0, 200);
      EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << got;
    }
    // Still serving.
    RawClient next(server.port());
    ASSERT_TRUE(next.send("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    EXPECT_TRUE(next.wait_closed(10s));
    EXPECT_EQ(next.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  }
  EXPECT_EQ(server.callback_names(), std::vector<std::string>{}) << "a body ran as a request";
}

// Framing that is sound is taken: "chunked" alone in any case and with
// spaces around it, with extensions and trailers within their bounds (the
// trailers' fields are not the header's), and the request after it on the
// same connection.
TEST(HostileRequests, SoundFramingIsTaken) {
  UiServer server;
  const std::string host = host_line(server);
  const std::string body = R"({"name":"first","args":null})";
  RawClient client(server.port());
  ASSERT_TRUE(client.send("POST /callback HTTP/1.1\r\n" + host + "Cookie: " + UiServer::client_cookie() +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding:  Chunked \r\n\r\n" +
                          "5;ext=" + std::string(3000, 'e') + "\r\n" + body.substr(0, 5) + "\r\n" +
                          fmt::format("{:x}", body.size() - 5) + "\r\n" + body.substr(5) + "\r\n0\r\n" +
                          "Content-Type: text/plain\r\nX-Trailer: " + std::string(4000, 't') + "\r\n\r\n" +
                          "GET /nothing HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  EXPECT_TRUE(client.wait_closed(10s));
  const std::string& got = client.received();
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << got;
  EXPECT_TRUE(eventually([&] { return server.callback_names() == std::vector<std::string>{"first"}; }));
}

// The CPU time the server's event loop has used so far.
std::chrono::nanoseconds loop_cpu_time(UiServer& server) {
  return server.on_loop([] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  });
}

// A client that sends where the server expects nothing more is cut off.
// After a refused request's answer the connection lingers for a second by
// the clock, reading no more than a few tens of KiB of what comes: a client
// that writes as fast as it can then waits on its window, and costs the
// event loop next to nothing. An event stream is closed once its client
// has sent more than 4 KiB, and kept up to that.
TEST(HostileRequests, AClientSendingWhereNothingIsExpectedIsCutOff) {
  UiServer server;
  const std::string host = host_line(server);
  const std::string refused = "GET / HTTP/1.1\r\n" + host + "X: " + std::string(9000, 'a') + "\r\n\r\n";
  const std::string stream = event_stream_request(server);
  const std::string too_large = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
  constexpr size_t kFlood = 0;
  struct Row {
    const char* name;
    std::string request;
    std::string answered;  // what the client reads before it sends on
    size_t sends;          // bytes sent after that; kFlood: as fast as it can until cut off
    bool cut_off;
    std::chrono::milliseconds cut_off_within;  // with cut_off; else kept this long at least
    std::chrono::milliseconds most_cpu;
    std::optional<std::chrono::milliseconds> cut_off_after;  // not before (with cut_off)
    // Flooding, what the client gets written: what the server read, and
    // what the kernel takes on its behalf (its receive buffer, the
    // client's send buffer: a few MiB at their largest). Read for the whole
    // second it would be a gigabyte or more.
    std::optional<size_t> most_sent;
  };
  const Row rows[] = {
      {"after a refusal", refused, too_large, kFlood, true, 1500ms, 100ms, 900ms, 16 * kMiB},
      {"on an event stream", stream, kStateEvent, kFlood, true, 1000ms, 250ms, std::nullopt, 16 * kMiB},
      {"on an event stream, 4,096 bytes", stream, kStateEvent, 4096, false, 1000ms, 250ms, std::nullopt, std::nullopt},
      {"on an event stream, 4,097 bytes", stream, kStateEvent, 4097, true, 1000ms, 250ms, std::nullopt, std::nullopt},
  };
  const std::string block(kMiB, 'x');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(row.request));
    ASSERT_TRUE(client.wait_for(row.answered, 10s)) << client.received();
    const auto cpu_before = loop_cpu_time(server);
    const auto answered = std::chrono::steady_clock::now();
    size_t sent = 0;
    if (row.sends == kFlood) {
      while (std::chrono::steady_clock::now() - answered < 10s && client.send(block)) sent += block.size();
    } else if (client.send(std::string(row.sends, 'x'))) {
      sent = row.sends;
    }
    const bool ended = row.sends == kFlood || client.wait_closed(row.cut_off_within);
    const auto cut_off = std::chrono::steady_clock::now() - answered;
    const auto cpu = loop_cpu_time(server) - cpu_before;
    std::printf("%s: %s after %lld ms and %zu KiB sent; event loop CPU %lld ms\n", row.name, ended ? "cut off" : "kept",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cut_off).count()),
                sent / 1024,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()));
    EXPECT_EQ(ended, row.cut_off);
    if (row.cut_off) {
      EXPECT_LT(cut_off, row.cut_off_within);
    }
    if (row.cut_off_after) {
      EXPECT_GE(cut_off, *row.cut_off_after);
    }
    EXPECT_LT(cpu, row.most_cpu);
    if (row.most_sent) {
      EXPECT_LE(sent, *row.most_sent);
    }
    // A connection cut off leaves nothing open behind, nor (on a stream) a
    // stream in the tables; one kept is still open and listed.
    const size_t left = row.cut_off ? 0 : 1;
    EXPECT_TRUE(eventually([&] { return server.open_connections() == left; }, 2s)) << server.open_connections();
    if (row.request == stream) {
      EXPECT_TRUE(
          eventually([&] { return server.event_streams->size() == left && server.connections->size() == left; }, 2s))
          << server.event_streams->size();
    }
  }
  EXPECT_TRUE(eventually([&] { return server.open_connections() <= 1; }, 10s));
  RawClient next(server.port());
  ASSERT_TRUE(next.send("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  EXPECT_TRUE(next.wait_closed(10s));
  EXPECT_EQ(next.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
