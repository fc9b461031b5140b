#include "ui-server/stream_tables.h"

namespace ui_server {

void StreamTable::insert(ConnectionId id, EventStreamEntry entry) {
  std::lock_guard lk(m_);
  map_.insert_or_assign(id, std::move(entry));
}

bool StreamTable::erase(ConnectionId id) {
  std::lock_guard lk(m_);
  return map_.erase(id) != 0;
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
