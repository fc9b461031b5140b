#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "common/asio_channel.h"
#include "common/log.h"
#include "publisher_lines.h"
#include "ui-server/state_events.h"
#include "ui-server/state_store.h"
#include "wire/shared_state.h"

namespace {

using namespace ui_server;
using wire::SharedState;
using Store = StateStore<SharedState>;
using Changes = q2::Receiver<StateChange<SharedState>>;

using ui_server_test::kClientGone;
using ui_server_test::kFirstEventFailed;
using ui_server_test::kPublisherTarget;
using ui_server_test::kSendError;

// The log as (level, target, message) in order.
std::vector<std::tuple<q2::log::Level, std::string, std::string>> lines(const q2::log::Capture& capture) {
  std::vector<std::tuple<q2::log::Level, std::string, std::string>> out;
  for (auto& r : capture.records()) out.emplace_back(r.level, r.target, r.message);
  return out;
}

std::string event_of(const SharedState& s) { return std::string(state_event(s).bytes()); }

// ---- StateStore ---------------------------------------------------------------

TEST(StateStore, EqualCommitSendsNothing) {
  Store store(SharedState{});
  auto rx = store.add_listener();
  store.modify([](SharedState& s) {
    s.is_recording = false;  // same value written again
    s.measured_fps = -0.0f;  // numerically equal to 0.0
    s.gain.current = -0.0;
  });
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(store.listener_count(), 1u);
}

TEST(StateStore, ChangeReachesListenersAsOldAndNew) {
  Store store(SharedState{});
  auto a = store.add_listener();
  auto b = store.add_listener();
  int returned = store.modify([](SharedState& s) {
    s.camera_name = "cam";
    return 7;
  });
  EXPECT_EQ(returned, 7);
  for (auto* rx : {&a, &b}) {
    auto change = rx->try_recv();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->old_state.camera_name, "");
    EXPECT_EQ(change->new_state.camera_name, "cam");
  }
  EXPECT_EQ(store.get().camera_name, "cam");
}

TEST(StateStore, NaNCountsAsChangedEveryTime) {
  Store store(SharedState{});
  auto rx = store.add_listener();
  for (int i = 0; i < 2; ++i) store.modify([](SharedState& s) { s.measured_fps = std::nanf(""); });
  EXPECT_EQ(rx.size(), 2u);
}

// A writer thread never waits for the event loop: changes queue up in order.
TEST(StateStore, CommitsFromAThreadNeverWait) {
  auto store = std::make_shared<Store>(SharedState{});
  auto rx = store->add_listener();
  std::thread writer([store] {
    for (uint32_t i = 1; i <= 1000; ++i) store->modify([i](SharedState& s) { s.image_width = i; });
  });
  writer.join();
  ASSERT_EQ(rx.size(), 1000u);
  for (uint32_t i = 1; i <= 1000; ++i) {
    auto c = rx.try_recv();
    EXPECT_EQ(c->old_state.image_width, i - 1);
    EXPECT_EQ(c->new_state.image_width, i);
  }
}

TEST(StateStore, ListenerWhoseReceiverWentIsDroppedSilently) {
  q2::log::Capture capture;
  Store store(SharedState{});
  { auto gone = store.add_listener(); }
  auto kept = store.add_listener();
  store.modify([](SharedState& s) { s.do_quit = true; });
  EXPECT_EQ(store.listener_count(), 1u);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(capture.records().empty());
}

// Whichever listeners have gone, every other one gets each later change,
// once.
TEST(StateStore, ListenersThatStayGetEveryChangeWhicheverOthersWent) {
  const char* patterns[] = {"gkkk", "kgkk", "kkkg", "gkgk", "kggk", "gggg", "kkkk"};  // g: gone, k: kept
  for (std::string_view pattern : patterns) {
    SCOPED_TRACE(pattern);
    Store store(SharedState{});
    std::vector<std::optional<Changes>> rx;
    for (size_t i = 0; i < pattern.size(); ++i) rx.emplace_back(store.add_listener());
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] == 'g') rx[i].reset();
    for (uint32_t w : {1u, 2u}) store.modify([w](SharedState& s) { s.image_width = w; });
    size_t kept = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == 'g') continue;
      ++kept;
      ASSERT_EQ(rx[i]->size(), 2u) << "listener " << i;
      for (uint32_t w : {1u, 2u}) EXPECT_EQ(rx[i]->try_recv()->new_state.image_width, w);
    }
    EXPECT_EQ(store.listener_count(), kept);
  }
}

TEST(StateStore, TryGetGivesUpWhileTheLockIsHeld) {
  Store store(SharedState{});
  EXPECT_TRUE(store.try_get());
  store.read([&](const SharedState&) { EXPECT_FALSE(store.try_get()); });
  store.close_listeners();
  EXPECT_EQ(store.listener_count(), 0u);
}

// ---- the state publisher and the stream tracker --------------------------------

class Publisher : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::shared_ptr<Store> store = std::make_shared<Store>(SharedState{});
  std::shared_ptr<ConnectionTable> connections = std::make_shared<ConnectionTable>();
  std::shared_ptr<EventStreamTable> event_streams = std::make_shared<EventStreamTable>();
  q2::Sender<EventStreamOpened> open_tx;
  q2::log::Capture capture{"pavo_backend=trace"};
  ClientKey key = ClientKey::new_random();

  // Starts the three tasks; `tracker` false leaves the connection events unread.
  void start(bool tracker = true, size_t opened_capacity = 10) {
    auto [otx, orx] = q2::make_bounded<EventStreamOpened>(opened_capacity);
    open_tx = std::move(otx);
    auto [etx, erx] = make_connection_event_queue();
    using boost::asio::co_spawn;
    co_spawn(io, handle_event_stream_connection(std::move(orx), store, etx, connections), boost::asio::detached);
    co_spawn(io, broadcast_state_changes(store->add_listener(), connections, etx), boost::asio::detached);
    if (tracker) co_spawn(io, track_event_streams(std::move(erx), event_streams), boost::asio::detached);
    io.poll();
  }

  void TearDown() override {
    // Every task ends once its input closes.
    open_tx.reset();
    store->close_listeners();
    io.restart();
    io.run();
  }

  ChunkReceiver open(ConnectionId id, std::string path = "/tarsio-events", size_t capacity = 10) {
    auto [tx, rx] = make_event_stream_queue(capacity);
    EXPECT_TRUE(open_tx.try_send(EventStreamOpened{std::move(tx), key, id, std::move(path)}).ok());
    io.poll();
    return std::move(rx);
  }

  void commit(std::function<void(SharedState&)> f) {
    store->modify(f);
    io.poll();
  }

  static std::vector<std::string> drain(ChunkReceiver& rx) {
    std::vector<std::string> out;
    while (auto c = rx.try_recv()) out.emplace_back(c->bytes());
    return out;
  }

  size_t count(const std::string& message) {
    size_t n = 0;
    for (auto& m : capture.messages()) n += m == message;
    return n;
  }
};

TEST_F(Publisher, NewStreamGetsTheCurrentRecordFirst) {
  start();
  store->modify([](SharedState& s) { s.camera_name = "before"; });
  auto rx = open(0, "/tarsio-events/cam1");
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);  // the change was broadcast before the stream came in
  SharedState want;
  want.camera_name = "before";
  EXPECT_EQ(events[0], event_of(want));
  EXPECT_EQ(events[0].rfind("event: pavo_backend\ndata: {\"is_recording\":false,", 0), 0u);
  EXPECT_EQ(events[0].substr(events[0].size() - 3), "}\n\n");
  EXPECT_TRUE(connections->contains(0));
  event_streams->with_lock([&](auto& m) {
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at(0).path, "/tarsio-events/cam1");
    EXPECT_EQ(m.at(0).client_key, key);
  });
}

TEST_F(Publisher, EveryChangeReachesEveryStreamOnceAndEqualCommitsNothing) {
  start();
  std::vector<ChunkReceiver> streams;
  for (ConnectionId id = 0; id < 3; ++id) streams.push_back(open(id));
  commit([](SharedState& s) { s.is_recording = true; });
  commit([](SharedState& s) { s.is_recording = true; });  // equal: nothing
  commit([](SharedState& s) { s.measured_fps = 30.0f; });
  SharedState s1, s2;
  s1.is_recording = s2.is_recording = true;
  s2.measured_fps = 30.0f;
  for (auto& rx : streams) {
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], event_of(SharedState{}));
    EXPECT_EQ(events[1], event_of(s1));
    EXPECT_EQ(events[2], event_of(s2));
  }
  EXPECT_TRUE(capture.messages().empty());
}

// A stream leaves both tables as soon as its connection lets go of it (the
// receiver closed or gone), with no change to find it closed, and gives
// the line of a client that has gone then; the next change is sent to the
// others only, and says nothing more of those that went.
TEST_F(Publisher, StreamThatEndsLeavesBothTablesAtOnce) {
  start();
  auto keep = open(0);
  std::optional<ChunkReceiver> destroyed = open(1);
  auto closed = open(2, "/tarsio-events/x");
  EXPECT_EQ(event_streams->size(), 3u);
  destroyed.reset();
  closed.close();
  io.poll();
  EXPECT_EQ(connections->size(), 1u);
  EXPECT_EQ(event_streams->size(), 1u);
  EXPECT_TRUE(event_streams->contains(0));
  const decltype(lines(capture)) two_gone(2, {q2::log::Level::Info, kPublisherTarget, kClientGone});
  EXPECT_EQ(lines(capture), two_gone);
  commit([](SharedState& s) { s.do_quit = true; });
  EXPECT_EQ(drain(keep).size(), 2u);
  EXPECT_EQ(lines(capture), two_gone);
}

// Streams opened and ended by the thousand with no change at all leave
// nothing behind: no entry, no queue.
TEST_F(Publisher, AThousandStreamsEndedWithNoChangeLeaveTheTablesEmpty) {
  start();
  const size_t queues_before = live_event_stream_queues();
  for (ConnectionId id = 0; id < 1000; ++id) {
    auto rx = open(id);
    ASSERT_EQ(drain(rx).size(), 1u);
  }
  io.poll();
  EXPECT_EQ(connections->size(), 0u);
  EXPECT_EQ(event_streams->size(), 0u);
  EXPECT_EQ(live_event_stream_queues(), queues_before);
  EXPECT_EQ(count(kClientGone), 1000u);
  EXPECT_EQ(capture.messages().size(), 1000u);
}

// Its client left before it was taken in: it is announced and announced as
// gone at once, so the application's table does not keep it (no change
// would ever find it).
TEST_F(Publisher, StreamClosedBeforeItsFirstEventLeavesNoEntry) {
  start();
  auto [tx, rx] = make_event_stream_queue(10);
  rx.close();
  ASSERT_TRUE(open_tx.try_send(EventStreamOpened{std::move(tx), key, 5, "/tarsio-events"}).ok());
  io.poll();
  EXPECT_EQ(count(kFirstEventFailed), 1u);
  EXPECT_FALSE(connections->contains(5));
  EXPECT_FALSE(event_streams->contains(5));
  auto later = open(6);
  commit([](SharedState& s) { s.is_tracking = true; });
  EXPECT_EQ(drain(later).size(), 2u);
  EXPECT_EQ(event_streams->size(), 1u);
}

// A burst of streams, opened and gone before the loop came round, is taken
// in and forgotten in a few turns of the loop, not one stream a turn: else
// a loop busy with the connections lets them pile up, each holding its
// queue, and the application's table lags behind.
TEST_F(Publisher, ABurstOfStreamsIsTakenInWithinAFewTurnsOfTheLoop) {
  constexpr ConnectionId kBurst = 100;
  start(/*tracker=*/true, kBurst);
  std::vector<ChunkReceiver> open_ones;  // every other one is gone already
  for (ConnectionId id = 0; id < kBurst; ++id) {
    auto [tx, rx] = make_event_stream_queue(10);
    if (id % 2 == 0) open_ones.push_back(std::move(rx));
    ASSERT_TRUE(open_tx.try_send(EventStreamOpened{std::move(tx), key, id, "/tarsio-events"}).ok());
  }
  for (int turn = 0; turn < 5; ++turn) io.poll_one();
  EXPECT_EQ(connections->size(), kBurst / 2);
  EXPECT_EQ(event_streams->size(), kBurst / 2);
  for (ConnectionId id = 0; id < kBurst; ++id) EXPECT_EQ(event_streams->contains(id), id % 2 == 0) << id;
}

// What the publisher announces of one stream, taken in, then ended.
class TakeInEventStream : public ::testing::Test {
 protected:
  q2::log::Capture capture{"pavo_backend=trace"};
  std::pair<q2::Sender<ConnectionEvent>, q2::Receiver<ConnectionEvent>> queue = make_connection_event_queue();
  std::shared_ptr<PublishedStreams> streams =
      std::make_shared<PublishedStreams>(PublishedStreams{std::make_shared<ConnectionTable>(), queue.first});
  const ClientKey key = ClientKey::new_random();

  void take_in(ChunkSender tx, ConnectionId id = 7) {
    take_in_event_stream(EventStreamOpened{std::move(tx), key, id, "/tarsio-events/cam1"}, state_event(SharedState{}),
                         streams);
  }
  std::vector<ConnectionEvent> announced() {
    std::vector<ConnectionEvent> out;
    while (auto e = queue.second.try_recv()) out.push_back(std::move(*e));
    return out;
  }
  // Connected, then Disconnected, each of stream 7, and nothing more.
  void expect_connected_then_gone(const std::vector<ConnectionEvent>& events) {
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ConnectionEvent::Kind::Connected);
    EXPECT_EQ(events[1].kind, ConnectionEvent::Kind::Disconnected);
    for (const ConnectionEvent& e : events) {
      EXPECT_EQ(e.connection_id, 7u);
      EXPECT_EQ(e.path, "/tarsio-events/cam1");
      EXPECT_EQ(e.client_key, key);
    }
  }
};

TEST_F(TakeInEventStream, AStreamEndedBeforeItsFirstEventIsAnnouncedAsGoneRightAfter) {
  auto [tx, rx] = make_event_stream_queue(10);
  rx.close();
  take_in(std::move(tx));
  EXPECT_EQ(streams->table->size(), 0u);
  expect_connected_then_gone(announced());
  EXPECT_EQ(capture.messages(), std::vector<std::string>{kFirstEventFailed});
}

// However its end is noticed, first by its connection or first by a state
// event it refuses (closed, or full and closed for it), a stream is
// announced as gone once, with one line: a client that has gone gives the
// same info line either way, one that does not keep up its own warning.
// The later notice finds it gone and adds nothing.
TEST_F(TakeInEventStream, AStreamIsAnnouncedAsGoneOnceWhicheverNoticesItsEndFirst) {
  enum class First { connection, closed_refusal, full_refusal };
  struct Row {
    const char* name;
    First first;
    q2::log::Level level;
    std::string line;
  };
  const Row rows[] = {
      {"its connection ends, then a change comes", First::connection, q2::log::Level::Info, kClientGone},
      // Closed by a holder (close_stream) while its connection still writes.
      {"a change finds it closed, then its connection ends", First::closed_refusal, q2::log::Level::Info, kClientGone},
      {"a change finds it full and closes it, then its connection ends", First::full_refusal, q2::log::Level::Warn,
       "event stream 7 does not keep up; closing it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = lines(capture);
    auto [tx, rx] = make_event_stream_queue(row.first == First::full_refusal ? 1 : 10);
    take_in(std::move(tx));
    EXPECT_EQ(streams->table->size(), 1u);
    if (row.first == First::connection) rx.close();
    if (row.first == First::closed_refusal)
      streams->table->with_lock([](ConnectionTable::Map& m) { m.at(7).chunk_sender.close_stream(); });
    broadcast_state_event(state_event(SharedState{}), *streams->table, streams->events);
    EXPECT_EQ(streams->table->size(), 0u);
    rx.close();
    expect_connected_then_gone(announced());
    auto want = before;
    want.emplace_back(row.level, kPublisherTarget, row.line);
    EXPECT_EQ(lines(capture), want);
  }
}

// A stream that ends after the publisher has gone is nobody's concern: its
// end announces nothing and writes nothing (and does not crash).
TEST_F(TakeInEventStream, AStreamThatEndsAfterThePublisherHasGoneAnnouncesNothing) {
  auto [tx, rx] = make_event_stream_queue(10);
  take_in(std::move(tx));
  streams.reset();
  EXPECT_EQ(announced().size(), 1u);  // Connected
  rx.close();
  EXPECT_TRUE(announced().empty());
  EXPECT_TRUE(capture.records().empty());
}

// A stream whose browser stops reading is closed instead of holding up the
// others; it ends after the events already queued.
TEST_F(Publisher, StreamThatDoesNotKeepUpIsClosed) {
  start();
  auto slow = open(0, "/tarsio-events", 2);
  auto fast = open(1);
  for (int i = 1; i <= 3; ++i) {
    commit([i](SharedState& s) { s.image_width = static_cast<uint32_t>(i); });
    drain(fast);
  }
  EXPECT_EQ(count("event stream 0 does not keep up; closing it"), 1u);
  EXPECT_FALSE(connections->contains(0));
  EXPECT_FALSE(event_streams->contains(0));
  EXPECT_TRUE(connections->contains(1));
  EXPECT_EQ(drain(slow).size(), 2u);  // the first event and the first change
  std::optional<std::optional<Chunk>> end;
  slow.async_recv(boost::asio::bind_executor(io, [&](std::optional<Chunk> c) { end = std::move(c); }));
  io.poll();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST_F(Publisher, WithoutATrackerTheAnnouncementsFailWithInfoLines) {
  start(/*tracker=*/false);
  auto rx = open(0);
  EXPECT_EQ(count("failed sending ConnectionEvent. probably no listener. " + kSendError), 1u);
  EXPECT_TRUE(connections->contains(0));
  rx.close();
  commit([](SharedState& s) { s.do_quit = true; });
  EXPECT_EQ(count("Failed to send ConnectionEvent, probably no listener. " + kSendError), 1u);
  EXPECT_EQ(connections->size(), 0u);
}

TEST_F(Publisher, ChangesWithNoStreamAreTakenAndDropped) {
  start();
  commit([](SharedState& s) { s.do_quit = true; });
  commit([](SharedState& s) { s.do_quit = false; });
  EXPECT_EQ(connections->size(), 0u);
  EXPECT_TRUE(capture.messages().empty());
}

TEST(TrackEventStreams, ConnectedReplacesAndUnknownDisconnectedChangesNothing) {
  boost::asio::io_context io;
  auto table = std::make_shared<EventStreamTable>();
  auto [tx, rx] = make_connection_event_queue();
  boost::asio::co_spawn(io, track_event_streams(std::move(rx), table), boost::asio::detached);
  auto key = ClientKey::new_random();
  auto [s1, r1] = make_event_stream_queue(1);
  auto [s2, r2] = make_event_stream_queue(1);
  ASSERT_TRUE(tx.try_send(ConnectionEvent::connected(s1, 3, "/a", key)).ok());
  ASSERT_TRUE(tx.try_send(ConnectionEvent::connected(s2, 3, "/b", key)).ok());
  ASSERT_TRUE(tx.try_send(ConnectionEvent::disconnected(9, "/c", key)).ok());
  io.poll();
  table->with_lock([](auto& m) {
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at(3).path, "/b");
  });
  ASSERT_TRUE(tx.try_send(ConnectionEvent::disconnected(3, "/b", key)).ok());
  tx.reset();
  io.run();  // the task ends with its queue
  EXPECT_EQ(table->size(), 0u);
}

}  // namespace
