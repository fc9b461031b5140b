#pragma once
// One event stream's outgoing queue of body chunks.
//
// The HTTP connection holds the ChunkReceiver and writes every chunk to the
// browser; the state publisher and the live view hold ChunkSender copies.
// The response ends when every sender is gone, when a holder calls
// close_stream(), or when the client goes away (then every send reports
// Closed). ChunkSender is thread-safe: the live view uses try_send from its
// own thread and never waits (Full: skip that stream's frame).
//
// The stream has ended once its connection has let go of it (the
// ChunkReceiver is closed or gone): a holder that keeps it in a table
// learns of that through on_end(), at once, not at its next send.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel.h"
#include "common/result.h"
#include "common/shared_text.h"
#include "ui-server/client_key.h"

namespace ui_server {

// Number of one event stream, counted from 0, never reused.
using ConnectionId = uint64_t;

// One piece of an event-stream body. The text is shared, so one state event
// reaches every stream without a copy per stream.
class Chunk {
 public:
  Chunk() = default;
  // From any text (a std::string or a literal is copied into a shared one).
  explicit Chunk(q2::SharedText text) : text_(std::move(text)) {}
  std::string_view bytes() const { return text_; }

 private:
  q2::SharedText text_;
};

namespace detail {
struct StreamControl;
}

class ChunkSender {
 public:
  ChunkSender() = default;

  // Never waits: Full (the stream's queue holds its capacity) or Closed
  // hands the chunk back.
  q2::Status<q2::TrySendError<Chunk>> try_send(Chunk chunk);
  // Waits on the event loop while the queue is full; completes with false
  // when the stream is closed. Signature: void(bool). The caller includes
  // common/asio_channel.h.
  template <class Token>
  auto async_send(Chunk chunk, Token&& token) {
    return tx_.async_send(std::move(chunk), std::forward<Token>(token));
  }
  // True once the stream refuses chunks (closed, or its client went away).
  bool is_closed() const { return tx_.is_closed(); }
  // Ends the stream for every holder: later sends report Closed; chunks
  // already queued are still written, then the response ends.
  void close_stream();
  // Runs `f` once, when the stream's connection lets go of it (its
  // ChunkReceiver is closed or gone), on the thread that does so; at once
  // when that has happened already, or for a sender of no stream. One
  // watcher per stream: a second replaces the first. `f` must not wait.
  void on_end(std::function<void()> f);

 private:
  friend std::pair<ChunkSender, class ChunkReceiver> make_event_stream_queue(size_t);
  q2::Sender<Chunk> tx_;
  std::shared_ptr<detail::StreamControl> control_;
};

// The HTTP connection's side. Move-only; closes the stream when destroyed.
class ChunkReceiver {
 public:
  ChunkReceiver() = default;
  ChunkReceiver(ChunkReceiver&&) noexcept = default;
  ChunkReceiver& operator=(ChunkReceiver&&) noexcept;
  ~ChunkReceiver();

  // The next chunk, or nullopt once the stream has ended and is drained.
  // Signature: void(std::optional<Chunk>). The caller includes
  // common/asio_channel.h.
  template <class Token>
  auto async_recv(Token&& token);
  std::optional<Chunk> try_recv();
  // Refuses further chunks and drops those still queued.
  void close();

 private:
  friend std::pair<ChunkSender, ChunkReceiver> make_event_stream_queue(size_t);
  std::shared_ptr<detail::StreamControl> control_;
};

// A new stream queue holding `capacity` chunks.
std::pair<ChunkSender, ChunkReceiver> make_event_stream_queue(size_t capacity);

// Event-stream queues alive in the process (each until its last holder goes).
size_t live_event_stream_queues();

// What the HTTP service hands the state publisher for each new event stream.
struct EventStreamOpened {
  ChunkSender chunk_sender;
  ClientKey client_key;
  ConnectionId connection_id = 0;
  std::string path;  // full request path without query
};

namespace detail {
struct StreamControl {
  StreamControl();
  ~StreamControl();
  // Marks the stream ended and runs its watcher, the first time only.
  void end();

  q2::Receiver<Chunk> rx;
  std::mutex m;  // guards the two below
  bool ended = false;
  std::function<void()> on_end;
};
}  // namespace detail

template <class Token>
auto ChunkReceiver::async_recv(Token&& token) {
  return control_->rx.async_recv(std::forward<Token>(token));
}

}  // namespace ui_server
