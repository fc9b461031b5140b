#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "ui-server/event_stream.h"

namespace {

using namespace ui_server;

// The watcher of a stream's end runs once, when the connection's side lets
// go of the stream (its receiver closed or destroyed), and only then.
TEST(ChunkSenderOnEnd, RunsOnceWhenTheConnectionLetsGo) {
  enum Step { watch_a, watch_b, close_receiver, destroy_receiver, close_stream };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> runs;  // of watchers a and b, after each step
  };
  const Row rows[] = {
      {"set after the end: runs at once", {close_receiver, watch_a}, {{0, 0}, {1, 0}}},
      {"set before the end: runs once at the end", {watch_a, destroy_receiver}, {{0, 0}, {1, 0}}},
      {"closed twice, then destroyed: runs once",
       {watch_a, close_receiver, close_receiver, destroy_receiver},
       {{0, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {"a second watcher replaces the first", {watch_a, watch_b, close_receiver}, {{0, 0}, {0, 0}, {0, 1}}},
      // A sender closing the stream leaves its end to the connection, which
      // still writes what was queued.
      {"a sender's close_stream is not the end", {watch_a, close_stream, close_receiver}, {{0, 0}, {0, 0}, {1, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto [tx, rx] = make_event_stream_queue(1);
    std::optional<ChunkReceiver> receiver(std::move(rx));
    int a = 0, b = 0;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      switch (row.steps[i]) {
        case watch_a:
          tx.on_end([&a] { ++a; });
          break;
        case watch_b:
          tx.on_end([&b] { ++b; });
          break;
        case close_receiver:
          receiver->close();
          break;
        case destroy_receiver:
          receiver.reset();
          break;
        case close_stream:
          tx.close_stream();
          break;
      }
      EXPECT_EQ(std::make_pair(a, b), row.runs[i]) << "after step " << i;
    }
  }
}

}  // namespace
