// The live view on its own thread over the real stream table and real
// event-stream queues.
#include <gtest/gtest.h>

#include <thread>

#include "camera/testing/test_frames.h"
#include "common/testing/eventually.h"
#include "live-view/firehose_loop.h"

namespace {

using namespace live_view;

// Waits (generously) for the next chunk of a stream.
std::optional<std::string> next_chunk(ui_server::ChunkReceiver& rx) {
  std::optional<std::string> chunk;
  q2::testing::eventually([&] {
    if (auto c = rx.try_recv()) chunk = std::string(c->bytes());
    return chunk.has_value();
  });
  return chunk;
}

std::string fno_of(const std::string& event) {
  auto at = event.find("\"fno\":");
  return event.substr(at + 6, event.find(',', at) - at - 6);
}

FirehoseFrame frame(uint64_t n) {
  FirehoseFrame f;
  f.camera_frame = camera::testing::make_frame(32, 16, camera::PixelFormat::MONO8, 0, n);
  return f;
}

TEST(FirehoseLoop, StuckStreamNeverHoldsUpTheOthers) {
  auto table = std::make_shared<ui_server::EventStreamTable>();
  auto [a_tx, a_rx] = ui_server::make_event_stream_queue(10);
  auto [b_tx, b_rx] = ui_server::make_event_stream_queue(10);
  // B's browser has stopped reading: its queue is full.
  size_t fillers = 0;
  while (b_tx.try_send(ui_server::Chunk("event: pavo_backend\ndata: {}\n\n")).ok()) ++fillers;
  table->insert(0, {a_tx, ui_server::ClientKey::new_random(), "/tarsio-events"});
  table->insert(1, {b_tx, ui_server::ClientKey::new_random(), "/tarsio-events"});

  auto [frame_tx, frame_rx] = q2::make_bounded<FirehoseFrame>(500);
  auto [ack_tx, ack_rx] = q2::make_unbounded<FirehoseCallback>();
  std::optional<FirehoseError> result;
  std::thread live([&, frames = std::move(frame_rx), acks = std::move(ack_rx)]() mutable {
    result.emplace(firehose_loop(table, std::move(frames), std::move(acks), false, "/tarsio-events"));
  });
  auto ack = [&](ConnectionId ck) { ASSERT_TRUE(ack_tx.try_send({{}, {ck, 0, {}, std::nullopt}}).ok()); };

  ASSERT_TRUE(frame_tx.send(frame(0)).ok());
  auto e0 = next_chunk(a_rx);
  ASSERT_TRUE(e0);
  EXPECT_EQ(fno_of(*e0), "0");
  EXPECT_NE(e0->find("\"ck\":0,"), std::string::npos);
  ack(0);
  ASSERT_TRUE(frame_tx.send(frame(1)).ok());
  auto e1 = next_chunk(a_rx);
  ASSERT_TRUE(e1);
  EXPECT_EQ(fno_of(*e1), "1");

  // B reads again. It was skipped, not served, so it is still ready and
  // takes the first frame after that (the passes that A sees bound it).
  for (size_t i = 0; i < fillers; ++i) ASSERT_TRUE(b_rx.try_recv());
  for (uint64_t n = 2; n <= 4; ++n) {
    ack(0);
    ASSERT_TRUE(frame_tx.send(frame(n)).ok());
    auto a = next_chunk(a_rx);
    ASSERT_TRUE(a);
    EXPECT_EQ(fno_of(*a), std::to_string(n));
  }
  auto b = b_rx.try_recv();
  ASSERT_TRUE(b);
  std::string b_event(b->bytes());
  EXPECT_TRUE(fno_of(b_event) == "2" || fno_of(b_event) == "3") << b_event;
  EXPECT_NE(b_event.find("\"ck\":1,"), std::string::npos);

  frame_tx.reset();
  live.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind().tag(), FirehoseErrorKind::Tag::RecvError);
  // B had no acknowledgement: one picture only.
  EXPECT_FALSE(b_rx.try_recv());
}

}  // namespace
