#pragma once
// The state publisher and the stream tracker, tasks on the event loop.
//
//   handle_event_stream_connection: each new event stream is announced
//     (Connected), gets the current record as its first event and is
//     registered in the ConnectionTable; one whose client has gone before
//     it could take that event is announced as gone (Disconnected) at once.
//   broadcast_state_changes: every change goes to every registered stream;
//     a stream that refuses it (closed, or its queue full: it does not keep
//     up and is closed) is dropped and announced (Disconnected).
//   track_event_streams: keeps the EventStreamTable from those announcements.
//
// A registered stream is also dropped and announced as gone as soon as its
// connection ends (its client left or reset, a write failed, it was closed
// to make room or at the end), without waiting for a change to find it
// closed: with a slow camera the next change can be a minute away, and the
// live view goes over the EventStreamTable on every frame. Either way it
// gives the same info line ("Failed to send data to event stream, client
// probably disconnected. ...") and one Disconnected; only the time differs.
// Whichever of the two comes first does so; the other finds it gone and
// does nothing. A stream closed for not keeping up has its own warning
// instead, and its connection's end adds nothing.
//
// Nothing here waits for room in a queue: the event loop that would have to
// make the room is the one running these tasks. handle_event_stream_connection
// and track_event_streams take every message waiting when they wake, not one
// a turn of the loop: streams opened and closed in a burst must not pile up
// (each holding its queue) behind the loop's other work.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>

#include "common/asio_channel.h"
#include "ui-server/event_stream.h"
#include "ui-server/state_store.h"
#include "ui-server/stream_tables.h"

namespace ui_server {

// The queue of ConnectionEvent messages; unbounded, so senders never wait.
std::pair<q2::Sender<ConnectionEvent>, q2::Receiver<ConnectionEvent>> make_connection_event_queue();

// "event: pavo_backend\ndata: " + the record's JSON + "\n\n", given the JSON.
Chunk state_event_from_json(std::string_view json);

// The state event of a record with `void serialize(std::string&) const`.
template <class S>
Chunk state_event(const S& state) {
  std::string json;
  state.serialize(json);
  return state_event_from_json(json);
}

// The streams the state publisher serves: its table and the queue that
// announces them to the application. handle_event_stream_connection holds
// it; each stream's end holds it weakly (a stream that ends after the task
// has gone is nobody's concern any more).
struct PublishedStreams {
  std::shared_ptr<ConnectionTable> table;
  q2::Sender<ConnectionEvent> events;
};

// One new stream, given its first event (steps after serialising).
void take_in_event_stream(EventStreamOpened opened, Chunk first_event,
                          const std::shared_ptr<PublishedStreams>& streams);
// One change, given its event, to every registered stream.
void broadcast_state_event(const Chunk& event, ConnectionTable& table, q2::Sender<ConnectionEvent>& events);

template <class S>
boost::asio::awaitable<void> handle_event_stream_connection(q2::Receiver<EventStreamOpened> opened,
                                                            std::shared_ptr<StateStore<S>> store,
                                                            q2::Sender<ConnectionEvent> events,
                                                            std::shared_ptr<ConnectionTable> table) {
  auto streams = std::make_shared<PublishedStreams>(PublishedStreams{std::move(table), std::move(events)});
  while (auto stream = co_await opened.async_recv(boost::asio::use_awaitable)) {
    do {
      Chunk first = store->read([](const S& s) { return state_event(s); });
      take_in_event_stream(std::move(*stream), std::move(first), streams);
    } while ((stream = opened.try_recv()));
  }
}

template <class S>
boost::asio::awaitable<void> broadcast_state_changes(q2::Receiver<StateChange<S>> changes,
                                                     std::shared_ptr<ConnectionTable> table,
                                                     q2::Sender<ConnectionEvent> events) {
  while (auto change = co_await changes.async_recv(boost::asio::use_awaitable))
    broadcast_state_event(state_event(change->new_state), *table, events);
}

boost::asio::awaitable<void> track_event_streams(q2::Receiver<ConnectionEvent> events,
                                                 std::shared_ptr<EventStreamTable> table);

}  // namespace ui_server
