/*
 * Connects the live view to the UI server. ChunkSink adapts a stream's chunk sender to EventSink,
 * and firehose_loop builds a LiveView and drives run_live_view. Its sync step walks the whole
 * stream table inside one with_lock call per frame.
 */
#include "live-view/firehose_loop.h"

#include <type_traits>

#include "live-view/live_view.h"

namespace live_view {
namespace {

// Stream table ids are used directly as the ck of frame events, and compilation fails if the two
// id types differ.
static_assert(std::is_same_v<ConnectionId, ui_server::ConnectionId>);

class ChunkSink final : public EventSink {
 public:
  explicit ChunkSink(ui_server::ChunkSender s) : s_(std::move(s)) {}
  SendOutcome try_send(q2::SharedText event) override {
    auto r = s_.try_send(ui_server::Chunk(std::move(event)));
    if (r.ok()) return SendOutcome::Queued;
    // Any failure that is not a full queue is reported as Closed.
    return r.error().is_full() ? SendOutcome::Full : SendOutcome::Closed;
  }

 private:
  ui_server::ChunkSender s_;
};

}  // namespace

std::unique_ptr<EventSink> make_chunk_sink(ui_server::ChunkSender sender) {
  return std::make_unique<ChunkSink>(std::move(sender));
}

FirehoseError firehose_loop(std::shared_ptr<ui_server::EventStreamTable> table, q2::Receiver<FirehoseFrame> frames,
                            q2::Receiver<FirehoseCallback> acks, bool unnamed_gets_no_frames,
                            std::string events_prefix) {
  LiveView view(unnamed_gets_no_frames, std::move(events_prefix));
  auto sync = [&](LiveView& v) {
    return table->with_lock([&](ui_server::EventStreamTable::Map& streams) -> q2::Status<FirehoseError> {
      v.begin_sync();
      for (const auto& stream : streams) {
        const auto& entry = stream.second;  // a name the lambda can capture (clang 14)
        // make_chunk_sink receives a copy of the entry's sender, and only for a stream with no
        // record yet. An UnknownPath returns from the locked section before end_sync runs, and
        // run_live_view then ends with that error.
        Q2_TRY_VOID(v.sync_stream(stream.first, entry.path, [&] { return make_chunk_sink(entry.chunk_sender); }));
      }
      v.end_sync();
      return {};
    });
  };
  return run_live_view(view, frames, acks, sync);
}

}  // namespace live_view
