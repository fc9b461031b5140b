#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "curl_process.h"
#include "publisher_lines.h"
#include "raw_client.h"
#include "ui-server/frontend_assets.h"
#include "ui-server/token.h"
#include "ui_server_fixture.h"

namespace {

using namespace ui_server_test;
using ui_server::ConnectionId;

const std::string kJson = "Content-Type: application/json";

class Http : public ::testing::Test {
 protected:
  q2::log::Capture capture{"pavo_backend=info"};
  UiServer server;

  // A client cookie as the server issues it.
  std::string cookie() {
    auto r = curl({server.url("/")});
    std::string set = r.header("set-cookie");
    return set.substr(0, set.find(';'));
  }
  std::unique_ptr<CurlStream> open_stream(const std::string& cookie) {
    return std::make_unique<CurlStream>(
        std::vector<std::string>{"-N", "-H", "Accept: text/event-stream", "-b", cookie, server.url("/tarsio-events")});
  }
  void TearDown() override {
    if (HasFailure())
      for (auto& m : capture.messages()) std::cerr << "log: " << m << "\n";
  }
  size_t count(const std::string& message) {
    size_t n = 0;
    for (auto& m : capture.messages()) n += m == message;
    return n;
  }
};

TEST_F(Http, PageWithLengthNoTypeAndACookieOnlyForNewClients) {
  auto first = curl({server.url("/")});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, *ui_server::frontend_asset_table().content("frontend/dist/index.html"));
  EXPECT_EQ(first.header("content-length"), std::to_string(first.body.size()));
  EXPECT_FALSE(first.has("content-type"));
  ASSERT_EQ(first.headers.count("set-cookie"), 1u);
  std::string set = first.header("set-cookie");
  ASSERT_EQ(set.rfind("tarsio-client=", 0), 0u);
  std::string cookie = set.substr(0, set.find(';'));
  EXPECT_EQ(set.substr(cookie.size()), "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_TRUE(ui_server::decode_client_token(cookie.substr(14), UiServer::kSecret).ok());

  for (const char* path : {"/", "/static/js/main.js", "/static/media/MaterialIcons-Regular.ttf"}) {
    auto again = curl({"-b", cookie, server.url(path)});
    EXPECT_EQ(again.status, 200u) << path;
    EXPECT_FALSE(again.has("set-cookie")) << path;
    EXPECT_EQ(again.header("content-length"), std::to_string(again.body.size())) << path;
  }
}

TEST_F(Http, StatusTable) {
  const auto known = cookie();
  struct Row {
    std::vector<std::string> args;
    unsigned status;
    std::string content_type;
  };
  const Row rows[] = {
      {{"--path-as-is", server.url("/static/../index.html")}, 404, ""},
      {{server.url("/nothing-here")}, 404, ""},
      {{"-X", "DELETE", server.url("/")}, 404, ""},
      {{"-X", "POST", "-H", kJson, "--data", R"({"name":"x","args":null})", server.url("/callback")},
       400,
       "text/plain; charset=utf-8"},
      {{"-b", known, "-H", kJson, "--data", R"({"name":"x","args":null})", server.url("/callback")},
       200,
       "text/plain; charset=utf-8"},
      {{"-b", known, "-H", kJson, "--data", "{}", server.url("/callback")}, 400, "text/plain; charset=utf-8"},
      {{"-b", known, "--data", R"({"name":"x","args":null})", server.url("/callback")},
       400,
       "text/plain; charset=utf-8"},  // a form's content type
      {{"-b", known, "-H", kJson, "-H", "Origin: http://evil.example", "--data", R"({"name":"x","args":null})",
        server.url("/callback")},
       403,
       "text/plain; charset=utf-8"},
      {{"-H", "Accept:", server.url("/tarsio-events")}, 400, ""},
      {{"-H", "Host: rebound.example:" + std::to_string(server.port()), server.url("/")}, 421, ""},
  };
  for (const auto& r : rows) {
    auto reply = curl(r.args);
    std::string shown;
    for (auto& a : r.args) shown += a + " ";
    EXPECT_EQ(reply.status, r.status) << shown;
    EXPECT_EQ(reply.header("content-type"), r.content_type) << shown;
    EXPECT_EQ(reply.body, "") << shown;
  }
  EXPECT_EQ(server.callback_names(), std::vector<std::string>{"x"});
}

// A target in absolute form is served by its path; its authority is the
// host the loopback check looks at. Two Host lines are refused.
TEST_F(Http, AbsoluteFormTargetAndRepeatedHost) {
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  auto page = curl({"--request-target", "http://" + authority + "/index.html", server.url("/")});
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, *ui_server::frontend_asset_table().content("frontend/dist/index.html"));
  auto rebound = curl(
      {"--request-target", "http://rebound.example:" + std::to_string(server.port()) + "/index.html", server.url("/")});
  EXPECT_EQ(rebound.status, 421u);

  RawClient twice(server.port());
  ASSERT_TRUE(twice.send("GET /index.html HTTP/1.1\r\nHost: " + authority + "\r\nHost: " + authority + "\r\n\r\n"));
  EXPECT_TRUE(twice.wait_for("\r\n\r\n"));
  EXPECT_EQ(twice.received().rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << twice.received();
  EXPECT_EQ(twice.received().find("Set-Cookie"), std::string::npos);
}

// Bodies are taken up to 1 MiB; a larger one is refused before it is read.
TEST_F(Http, RequestBodyLimit) {
  const auto known = cookie();
  // Written to files: a command-line argument holds at most 128 KiB.
  auto body_file = [](const std::string& name, size_t n) {
    std::string path = ::testing::TempDir() + "pavo-" + name + ".json";
    std::ofstream(path) << R"({"name":"big","args":")" << std::string(n, 'a') << "\"}";
    return "@" + path;
  };
  std::string fits = body_file("fits", 1024 * 1024 - 40), too_big = body_file("too-big", 1024 * 1024);
  auto ok = curl({"-b", known, "-H", kJson, "--data-binary", fits, server.url("/callback")});
  EXPECT_EQ(ok.status, 200u);
  auto refused = curl({"-b", known, "-H", kJson, "--data-binary", too_big, server.url("/callback")});
  EXPECT_EQ(refused.status, 413u);
  // A client uploading far more than the server reads after its answer
  // still gets that answer, at once, whether it waits for 100 Continue or
  // not (an empty Expect: curl sends the body at once).
  std::string five_mib = body_file("five-mib", 5 * 1024 * 1024);
  for (const char* expect : {"Expect: 100-continue", "Expect:"}) {
    SCOPED_TRACE(expect);
    const auto begin = std::chrono::steady_clock::now();
    auto big = curl({"-b", known, "-H", kJson, "-H", expect, "--data-binary", five_mib, server.url("/callback")});
    EXPECT_EQ(big.status, 413u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
  }
  EXPECT_EQ(server.callback_names(), std::vector<std::string>{"big"});
}

TEST_F(Http, EventStreamsGetTheStateAndEveryChangeOnce) {
  const auto known = cookie();
  std::vector<std::unique_ptr<CurlStream>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(open_stream(known));
    ASSERT_TRUE(streams.back()->wait_for_count(kStateEvent, 1)) << streams.back()->output();
  }
  EXPECT_EQ(server.connections->size(), 3u);
  ASSERT_TRUE(eventually([&] { return server.event_streams->size() == 3; }));

  // The first event is the whole record: 19 keys in their order.
  auto first = nlohmann::ordered_json::parse(state_event_data(streams[0]->output()).at(0));
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  const std::vector<std::string> want_keys = {"is_recording",
                                              "format_str",
                                              "camera_name",
                                              "recording_filename",
                                              "recording_framerate",
                                              "gain_auto",
                                              "gain",
                                              "exposure_auto",
                                              "exposure_time",
                                              "trigger_mode",
                                              "trigger_selector",
                                              "image_width",
                                              "image_height",
                                              "is_tracking",
                                              "do_quit",
                                              "measured_fps",
                                              "is_saving_tracking",
                                              "last_set_exp_config",
                                              "actual_exp_config_yaml"};
  EXPECT_EQ(keys, want_keys);

  // A change through a callback, an equal commit, and a change from a thread.
  auto cb = curl({"-b", known, "-H", kJson, "--data", R"({"name":"to_camera","args":{"SetIsRecording":true}})",
                  server.url("/callback")});
  EXPECT_EQ(cb.status, 200u);
  server.store->modify([](wire::SharedState& s) { s.is_recording = true; });
  server.store->modify([](wire::SharedState& s) { s.measured_fps = 25.0f; });
  for (auto& s : streams) {
    ASSERT_TRUE(s->wait_for_count(kStateEvent, 3)) << s->output();
    auto data = state_event_data(s->output());
    EXPECT_EQ(nlohmann::json::parse(data.at(1))["is_recording"], true);
    EXPECT_EQ(nlohmann::json::parse(data.at(2))["measured_fps"], 25.0);
  }
  // Nothing else arrives: another change is the next event everywhere.
  server.store->modify([](wire::SharedState& s) { s.do_quit = true; });
  for (auto& s : streams) {
    ASSERT_TRUE(s->wait_for_count(kStateEvent, 4));
    auto data = state_event_data(s->output());
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(data[3])["do_quit"], true);
  }
}

// A registered stream leaves both tables as soon as its connection ends,
// however it ends, with no state change to find it closed (a slow camera
// changes the state once a minute, and the live view goes over the table
// on every frame): one info line saying its client has gone, one
// Disconnected, and nothing of it stays behind. The next change goes to
// the stream still open and says nothing more of the one that went.
TEST(StreamEnd, ARegisteredStreamIsDroppedWhenItsConnectionEnds) {
  using namespace std::chrono_literals;
  enum class End { client_closes, client_resets, write_fails, closed_for_room };
  const struct {
    const char* name;
    End end;
    std::chrono::milliseconds dropped_within;  // of the end's cause
  } rows[] = {
      {"its client closes the connection", End::client_closes, 2s},
      {"its client resets the connection", End::client_resets, 2s},
      {"a write to it fails (its client reads nothing for the write time limit)", End::write_fails, 5s},
      {"the server closes it to make room", End::closed_for_room, 2s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    q2::log::Capture capture{"pavo_backend=info"};
    UiServer server(ui_server::ServerLimits{.write_stall = 1s, .max_connections = 2});
    const std::string host = host_line(server);
    const std::string stream_request = event_stream_request(server);
    const size_t queues_before = ui_server::live_event_stream_queues();
    // The older stream; its small receive buffer makes a big write stall.
    auto ending = std::make_unique<RawClient>(server.port(), 4096);
    ASSERT_TRUE(ending->send(stream_request));
    ASSERT_TRUE(ending->wait_for(kStateEvent, 10s));
    ASSERT_TRUE(eventually([&] { return server.event_streams->size() == 1; }));
    // The live view's handle on it.
    ui_server::ChunkSender live_view =
        server.event_streams->with_lock([](auto& m) { return m.begin()->second.chunk_sender; });
    RawClient staying(server.port());
    ASSERT_TRUE(staying.send(stream_request));
    ASSERT_TRUE(staying.wait_for(kStateEvent, 10s));
    ASSERT_TRUE(eventually([&] { return server.event_streams->size() == 2 && server.connections->size() == 2; }));
    switch (row.end) {
      case End::client_closes:
        ending.reset();
        break;
      case End::client_resets:
        ending->reset();
        break;
      case End::write_fails:
        // A picture far bigger than the kernel's buffers, queued as the live
        // view queues one; the client reads none of it (reading would let
        // the write go on).
        ASSERT_TRUE(live_view.try_send(ui_server::Chunk(std::string(16u << 20, 'x'))).ok());
        break;
      case End::closed_for_room: {
        RawClient newcomer(server.port());
        ASSERT_TRUE(newcomer.send("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
        EXPECT_TRUE(newcomer.wait_closed(10s));
        EXPECT_EQ(newcomer.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_TRUE(ending->wait_closed(10s));
        break;
      }
    }
    live_view = {};
    EXPECT_TRUE(eventually([&] { return server.event_streams->size() == 1 && server.connections->size() == 1; },
                           row.dropped_within))
        << server.event_streams->size() << " " << server.connections->size();
    EXPECT_TRUE(eventually([&] { return ui_server::live_event_stream_queues() == queues_before + 1; }, 2s));
    EXPECT_EQ(lines_of(capture, kClientGone), 1u);
    EXPECT_EQ(server.announced().disconnected, 1u);

    server.store->modify([](wire::SharedState& s) { s.is_tracking = true; });
    EXPECT_TRUE(staying.wait_for("\"is_tracking\":true", 10s));
    EXPECT_EQ(lines_of(capture, kClientGone), 1u);
    EXPECT_EQ(server.announced().connected, 2u);
    EXPECT_EQ(server.announced().disconnected, 1u);
    for (const auto& r : capture.records()) {
      if (r.target == kPublisherTarget) {
        EXPECT_EQ(r.message, kClientGone);
      }
    }
  }
}

// A client that closes its connection right after asking for a stream: the
// publisher takes the stream in and its end drops it (the info line), or
// the end comes first and its first event fails (the error line; never
// registered). Either way one Connected, one Disconnected and nothing left
// behind. Each attempt must take one of the two paths: a stream that never
// reached the publisher would show neither.
TEST(StreamEnd, AClientThatLeavesBeforeItsAnswerLeavesNothingEitherWay) {
  using namespace std::chrono_literals;
  q2::log::Capture capture{"pavo_backend=info"};
  UiServer server;
  const std::string stream_request = event_stream_request(server);
  const size_t queues_before = ui_server::live_event_stream_queues();
  constexpr size_t kAttempts = 20;
  size_t taken_in = 0, ended_first = 0;
  for (size_t i = 1; i <= kAttempts; ++i) {
    SCOPED_TRACE(i);
    {
      RawClient leaving(server.port());
      ASSERT_TRUE(leaving.send(stream_request));
    }
    ASSERT_TRUE(eventually([&] { return server.announced().disconnected == i; }, 5s))
        << "the stream never reached the publisher";
    taken_in = lines_of(capture, kClientGone);
    ended_first = lines_of(capture, kFirstEventFailed, q2::log::Level::Error);
    ASSERT_EQ(taken_in + ended_first, i);
    EXPECT_EQ(server.announced().connected, i);
  }
  std::printf(
      "of %zu streams whose client left at once: %zu taken in, then ended; %zu ended before their first event\n",
      kAttempts, taken_in, ended_first);
  EXPECT_TRUE(eventually([&] { return server.event_streams->size() == 0; }, 2s));
  EXPECT_EQ(server.connections->size(), 0u);
  EXPECT_TRUE(eventually([&] { return ui_server::live_event_stream_queues() == queues_before; }, 2s));
}

// Streams opened and ended one after another by the thousand, with no state
// change at all, leave both tables empty and no stream's queue behind.
TEST(StreamEnd, AThousandStreamsEndedWithNoChangeLeaveTheTablesEmpty) {
  using namespace std::chrono_literals;
  UiServer server;
  const std::string stream_request = event_stream_request(server);
  const size_t queues_before = ui_server::live_event_stream_queues();
  for (int i = 0; i < 1000; ++i) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(stream_request));
    ASSERT_TRUE(client.wait_for(kStateEvent, 10s)) << i;
  }
  EXPECT_TRUE(eventually([&] { return server.open_connections() == 0; }, 10s));
  EXPECT_TRUE(eventually([&] { return server.event_streams->size() == 0; }, 2s)) << server.event_streams->size();
  EXPECT_EQ(server.connections->size(), 0u);
  EXPECT_EQ(ui_server::live_event_stream_queues(), queues_before);
}

// The live view pushes frames into the streams from its own thread without
// ever waiting; a full queue refuses the frame.
TEST_F(Http, OtherThreadsPushIntoStreamsWithoutWaiting) {
  const auto known = cookie();
  auto stream = open_stream(known);
  ASSERT_TRUE(stream->wait_for_count(kStateEvent, 1));
  ASSERT_TRUE(eventually([&] { return server.event_streams->size() == 1; }));
  auto sender = server.event_streams->with_lock([](auto& m) { return m.begin()->second.chunk_sender; });
  std::thread live_view([&] {
    for (int i = 0; i < 5; ++i) {
      std::string frame = "event: http-video-streaming\ndata: {\"fno\":" + std::to_string(i) + "}\n\n";
      while (!sender.try_send(ui_server::Chunk(frame)).ok()) std::this_thread::yield();
    }
  });
  live_view.join();
  EXPECT_TRUE(stream->wait_for_count("event: http-video-streaming\n", 5)) << stream->output();
  EXPECT_NE(stream->output().find("data: {\"fno\":4}\n\n"), std::string::npos);
}

TEST_F(Http, EventStreamOverHttp10IsWrittenPlainUntilItEnds) {
  auto stream = std::make_unique<CurlStream>(
      std::vector<std::string>{"-0", "-N", "-i", "-H", "Accept: text/event-stream", server.url("/tarsio-events")});
  ASSERT_TRUE(stream->wait_for_count(kStateEvent, 1)) << stream->output();
  EXPECT_EQ(stream->output().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_EQ(stream->output().find("chunked"), std::string::npos);
  // At shut-down, streams get a grace period and are then ended.
  auto t0 = std::chrono::steady_clock::now();
  server.shut_down(std::chrono::milliseconds(300));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(server.open_connections(), 0u);
  EXPECT_TRUE(stream->wait_for_end());
  EXPECT_NE(curl({server.url("/")}).exit_code, 0);  // no longer accepting
}

TEST_F(Http, ShutDownWithoutConnectionsIsImmediate) {
  auto t0 = std::chrono::steady_clock::now();
  server.shut_down(std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(HttpBind, AddressInUseIsReportedWithTheSystemError) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::endpoint any(boost::asio::ip::make_address("127.0.0.1"), 0);
  auto [service, rx] = ui_server::UiHttpService::create({}, "s", 10, "/tarsio-events");
  auto first = ui_server::UiHttpServer::bind(io, any, service);
  ASSERT_TRUE(first.ok());
  auto taken = first.value()->local_endpoint();
  auto second = ui_server::UiHttpServer::bind(io, taken, service);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().display(),
            "error binding to 127.0.0.1:" + std::to_string(taken.port()) + ": Address already in use (os error 98)");
}

}  // namespace
