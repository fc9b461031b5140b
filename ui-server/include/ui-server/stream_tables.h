#pragma once
// The tables of open event streams and the messages that keep them.
//
// ConnectionTable: the state publisher's own streams (those that got their
// first state event). EventStreamTable: the application's view, kept by
// track_event_streams from ConnectionEvent messages and read by the live
// view from its own thread. Both are the same locked map. A stream leaves
// the ConnectionTable when its connection ends (state_events.h), so that
// one holds only open streams; the EventStreamTable follows it through the
// ConnectionEvent queue, a turn of the event loop later, and until then
// may still list streams that have just ended.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ui-server/client_key.h"
#include "ui-server/event_stream.h"

namespace ui_server {

struct EventStreamEntry {
  ChunkSender chunk_sender;  // this holder's own handle on the stream's queue
  ClientKey client_key;
  std::string path;  // the events path, optionally followed by more text
};

class StreamTable {
 public:
  using Map = std::unordered_map<ConnectionId, EventStreamEntry>;

  // Runs f(Map&) under the table's lock and returns its result. Take no
  // other lock of the UI backend inside.
  template <class F>
  decltype(auto) with_lock(F&& f) {
    std::lock_guard lk(m_);
    return f(map_);
  }
  // Inserts or replaces the entry under `id`.
  void insert(ConnectionId id, EventStreamEntry entry);
  // Removes the entry under `id` and hands it back (so that the caller
  // lets go of it after the lock); nullopt when there was none.
  std::optional<EventStreamEntry> take(ConnectionId id);
  size_t size() const;
  bool contains(ConnectionId id) const;

 private:
  mutable std::mutex m_;
  Map map_;
};

using ConnectionTable = StreamTable;
using EventStreamTable = StreamTable;

// From the state publisher to the application.
struct ConnectionEvent {
  enum class Kind { Connected, Disconnected };

  Kind kind = Kind::Connected;
  std::optional<ChunkSender> chunk_sender;  // Connected: a further handle on the stream
  ConnectionId connection_id = 0;
  std::string path;
  ClientKey client_key;

  static ConnectionEvent connected(ChunkSender s, ConnectionId id, std::string path, ClientKey key) {
    return {Kind::Connected, std::move(s), id, std::move(path), key};
  }
  static ConnectionEvent disconnected(ConnectionId id, std::string path, ClientKey key) {
    return {Kind::Disconnected, std::nullopt, id, std::move(path), key};
  }
};

}  // namespace ui_server
