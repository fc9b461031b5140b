/*
 * Keeps a map from connection id to event stream entry behind mutex `m_`. Each method holds the
 * lock for its whole body, so `take`'s find, move and erase happen as one step against a
 * concurrent `insert`.
 */
#include "ui-server/stream_tables.h"

namespace ui_server {

void StreamTable::insert(ConnectionId id, EventStreamEntry entry) {
  std::lock_guard lk(m_);
  // A second insert for the same id replaces the earlier entry.
  map_.insert_or_assign(id, std::move(entry));
}

std::optional<EventStreamEntry> StreamTable::take(ConnectionId id) {
  std::lock_guard lk(m_);
  auto it = map_.find(id);
  if (it == map_.end()) return std::nullopt;
  std::optional<EventStreamEntry> entry(std::move(it->second));
  map_.erase(it);
  return entry;
}

size_t StreamTable::size() const {
  std::lock_guard lk(m_);
  return map_.size();
}

bool StreamTable::contains(ConnectionId id) const {
  std::lock_guard lk(m_);
  return map_.count(id) != 0;
}

}  // namespace ui_server
