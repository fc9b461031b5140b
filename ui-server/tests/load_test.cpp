/*
 * Starts a UI server, opens 200 event streams and has four threads post 2,500 callbacks each while
 * the shared state changes five times, waiting after each change until every stream counts one
 * more. It then checks the callback totals, that no stream ended and that no lag line was logged.
 * Once the stream clients' scope ends, it checks that connections, event streams and event-stream
 * queues fall back to where they started.
 */
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "common/log.h"
#include "stream_clients.h"
#include "ui-server/token.h"
#include "ui_server_fixture.h"

namespace {

using namespace ui_server_test;

// 200 open event streams and 10,000 callbacks at once: every change still
// reaches every stream, no stream falls behind, and once the clients have
// gone nothing of them stays behind.
TEST(Load, ManyStreamsAndCallbacksTogether) {
  q2::log::Capture capture("pavo_backend=info");
  UiServer server;
  const std::string cookie = UiServer::client_cookie();
  // Taken before any stream opens, so the last check compares with this baseline and not with
  // zero.
  const size_t queues_before = ui_server::live_event_stream_queues();
  constexpr size_t kStreams = 200, kPosters = 4, kCallbacksEach = 2500;
  {
    StreamClients streams(server.port(), kStreams, cookie);
    // Every stream must have its first event before any change, so that change i is then seen as
    // streams_with(1 + i).
    ASSERT_TRUE(eventually([&] { return streams.streams_with(1) == kStreams; }));
    ASSERT_TRUE(eventually([&] { return server.event_streams->size() == kStreams; }));

    std::vector<std::future<size_t>> posters;
    for (size_t i = 0; i < kPosters; ++i)
      posters.push_back(std::async(std::launch::async, post_callbacks, server.port(), cookie,
                                   R"({"name":"reset_background","args":null})", kCallbacksEach));
    for (uint32_t i = 1; i <= 5; ++i) {
      server.store->modify([i](wire::SharedState& s) { s.image_width = i; });
      // For example, i = 3 sets image_width to 3 and waits until streams_with(4) equals all 200
      // streams.
      ASSERT_TRUE(eventually([&] { return streams.streams_with(1 + i) == kStreams; })) << "change " << i;
    }
    size_t answered = 0;
    // get() blocks until each poster returns how many of its callbacks were answered.
    for (auto& p : posters) answered += p.get();
    EXPECT_EQ(answered, kPosters * kCallbacksEach);
    EXPECT_EQ(server.callbacks_taken(), kPosters * kCallbacksEach);
    EXPECT_EQ(streams.ended(), 0u);
    EXPECT_FALSE(capture.contains("does not keep up"));
  }
  ASSERT_TRUE(eventually([&] { return server.open_connections() == 0; }));
  // The quit flag is set only once no connection is open; the event streams are then expected to
  // reach zero.
  server.store->modify([](wire::SharedState& s) { s.do_quit = true; });
  EXPECT_TRUE(eventually([&] { return server.event_streams->size() == 0; }));
  EXPECT_EQ(server.connections->size(), 0u);
  EXPECT_EQ(ui_server::live_event_stream_queues(), queues_before);
}

}  // namespace
