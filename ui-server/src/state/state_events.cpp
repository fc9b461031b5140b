#include "ui-server/state_events.h"

#include "common/asio_channel.h"
#include "common/log.h"

namespace ui_server {
namespace {
constexpr const char* kStateTarget = "pavo_backend::highlevel";
constexpr const char* kSendError = "SendError(\"...\")";

void announce_gone(ConnectionId id, std::string path, ClientKey key, q2::Sender<ConnectionEvent>& events) {
  if (!events.try_send(ConnectionEvent::disconnected(id, std::move(path), key)).ok())
    Q2_INFO(kStateTarget, "Failed to send ConnectionEvent, probably no listener. {}", kSendError);
}

// A registered stream whose client has gone: the line and the Disconnected
// it gives, whether a state event found it closed or its connection's end
// came first.
void drop_disconnected(ConnectionId id, std::string path, ClientKey key, q2::Sender<ConnectionEvent>& events) {
  Q2_INFO(kStateTarget, "Failed to send data to event stream, client probably disconnected. {}", kSendError);
  announce_gone(id, std::move(path), key, events);
}

// A stream whose connection has ended: out of the table and dropped as
// disconnected, unless a failed state event did both first.
void forget_event_stream(ConnectionId id, PublishedStreams& streams) {
  if (auto entry = streams.table->take(id))
    drop_disconnected(id, std::move(entry->path), entry->client_key, streams.events);
}
}  // namespace

std::pair<q2::Sender<ConnectionEvent>, q2::Receiver<ConnectionEvent>> make_connection_event_queue() {
  return q2::make_unbounded<ConnectionEvent>();
}

Chunk state_event_from_json(std::string_view json) {
  static constexpr std::string_view kHead = "event: pavo_backend\ndata: ";
  return Chunk(q2::SharedText::concat({kHead, json, "\n\n"}));
}

void take_in_event_stream(EventStreamOpened opened, Chunk first_event,
                          const std::shared_ptr<PublishedStreams>& streams) {
  auto& events = streams->events;
  auto announced = events.try_send(
      ConnectionEvent::connected(opened.chunk_sender, opened.connection_id, opened.path, opened.client_key));
  if (!announced.ok()) Q2_INFO(kStateTarget, "failed sending ConnectionEvent. probably no listener. {}", kSendError);
  // The stream's queue is new and empty: this never finds it full, only
  // closed, when its client has gone already. It was announced: the
  // Disconnected follows at once, or the application would keep it listed
  // for good (no change will ever find it, it is in no table of ours).
  if (!opened.chunk_sender.try_send(std::move(first_event)).ok()) {
    Q2_ERROR(kStateTarget, "failed to send value on initial connect: {}", kSendError);
    if (announced.ok()) announce_gone(opened.connection_id, std::move(opened.path), opened.client_key, events);
    return;
  }
  // Listed first, then watched: an end that has come meanwhile (its
  // watcher then runs at once) finds it listed.
  ChunkSender watched = opened.chunk_sender;
  streams->table->insert(opened.connection_id,
                         EventStreamEntry{std::move(opened.chunk_sender), opened.client_key, std::move(opened.path)});
  watched.on_end([id = opened.connection_id, weak = std::weak_ptr<PublishedStreams>(streams)] {
    if (auto still = weak.lock()) forget_event_stream(id, *still);
  });
}

void broadcast_state_event(const Chunk& event, ConnectionTable& table, q2::Sender<ConnectionEvent>& events) {
  table.with_lock([&](ConnectionTable::Map& streams) {
    for (auto it = streams.begin(); it != streams.end();) {
      auto& [id, entry] = *it;
      auto sent = entry.chunk_sender.try_send(event);
      if (sent.ok()) {
        ++it;
        continue;
      }
      if (sent.error().is_full()) {
        // Its browser does not keep up. Closing makes it reconnect and
        // start again from a fresh state.
        Q2_WARN(kStateTarget, "event stream {} does not keep up; closing it", id);
        entry.chunk_sender.close_stream();
        announce_gone(id, std::move(entry.path), entry.client_key, events);
      } else {
        drop_disconnected(id, std::move(entry.path), entry.client_key, events);
      }
      it = streams.erase(it);
    }
  });
}

boost::asio::awaitable<void> track_event_streams(q2::Receiver<ConnectionEvent> events,
                                                 std::shared_ptr<EventStreamTable> table) {
  while (auto ev = co_await events.async_recv(boost::asio::use_awaitable)) {
    do {
      if (ev->kind == ConnectionEvent::Kind::Connected)
        table->insert(ev->connection_id,
                      EventStreamEntry{std::move(*ev->chunk_sender), ev->client_key, std::move(ev->path)});
      else
        table->take(ev->connection_id);
    } while ((ev = events.try_recv()));
  }
}

}  // namespace ui_server
