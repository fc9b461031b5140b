/*
 * Makes a bounded chunk queue whose two ends, a ChunkSender and a ChunkReceiver, share one
 * StreamControl that owns the queue's receiving side, an ended flag and an end callback, all under
 * the control's mutex. The receiver closes the queue, discards what is left and ends the stream
 * when it is closed, reassigned or destroyed, which runs the callback once. A sender registers
 * that callback or, once the stream has ended, runs it at once. A global counter tracks how many
 * controls are alive.
 */
#include "ui-server/event_stream.h"

#include <atomic>

namespace ui_server {
namespace {
std::atomic<size_t> g_live_queues{0};
}

namespace detail {
StreamControl::StreamControl() { ++g_live_queues; }
// Falls only when the last holder of the control, sender or receiver, lets it go.
StreamControl::~StreamControl() { --g_live_queues; }

// Only the first call marks the stream ended and takes the callback; later calls return at once.
void StreamControl::end() {
  std::function<void()> watcher;
  {
    std::lock_guard lk(m);
    if (ended) return;
    ended = true;
    watcher = std::move(on_end);
  }
  // The callback runs after the lock is released, so it can touch the control again without
  // running under it.
  if (watcher) watcher();
}
}  // namespace detail

size_t live_event_stream_queues() { return g_live_queues.load(); }

std::pair<ChunkSender, ChunkReceiver> make_event_stream_queue(size_t capacity) {
  auto [tx, rx] = q2::make_bounded<Chunk>(capacity);
  auto control = std::make_shared<detail::StreamControl>();
  control->rx = std::move(rx);
  ChunkSender s;
  s.tx_ = std::move(tx);
  s.control_ = control;
  ChunkReceiver r;
  r.control_ = std::move(control);
  return {std::move(s), std::move(r)};
}

q2::Status<q2::TrySendError<Chunk>> ChunkSender::try_send(Chunk chunk) { return tx_.try_send(std::move(chunk)); }

void ChunkSender::close_stream() {
  if (control_) control_->rx.close();
}

void ChunkSender::on_end(std::function<void()> f) {
  if (control_) {
    std::lock_guard lk(control_->m);
    if (!control_->ended) {
      control_->on_end = std::move(f);
      return;
    }
  }
  // Reached when the stream has already ended or the sender has no control, as when it is
  // default-made or moved from; the callback then runs here, on the caller's thread.
  f();
}

ChunkReceiver& ChunkReceiver::operator=(ChunkReceiver&& o) noexcept {
  if (this != &o) {
    close();
    control_ = std::move(o.control_);
  }
  return *this;
}

ChunkReceiver::~ChunkReceiver() { close(); }

std::optional<Chunk> ChunkReceiver::try_recv() { return control_ ? control_->rx.try_recv() : std::nullopt; }

void ChunkReceiver::close() {
  if (!control_) return;
  control_->rx.close();
  // Senders may keep the queue alive for a while: free its chunks now.
  while (control_->rx.try_recv()) {
  }
  control_->end();
}

}  // namespace ui_server
