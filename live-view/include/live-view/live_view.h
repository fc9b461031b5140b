#pragma once
// The live view's per-stream records and their pacing: a stream is sent a
// picture only when its browser has acknowledged the previous one, so at
// most one picture per stream is in flight.
//
// One pass per frame: bring the records up to date with the open streams
// (begin_sync / sync_stream / end_sync, under the stream table's lock; each
// stream is looked up by its id, so this is linear in the streams), then
// pass(): offer the frame, take the waiting acknowledgements, and send it to
// every stream that takes it and is ready. The picture is encoded once per
// pass, only when some stream will get it; a stream whose queue is full is
// skipped (it stays ready), so the live view never waits on a browser.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/channel.h"
#include "common/result.h"
#include "common/shared_text.h"
#include "convert-image/convert_image.h"
#include "live-view/firehose_callback.h"
#include "live-view/firehose_error.h"
#include "live-view/firehose_frame.h"
#include "live-view/frame_event.h"
#include "live-view/stream_filter.h"

namespace live_view {

enum class SendOutcome { Queued, Full, Closed };

// The live view's own handle on one stream's outgoing queue.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Never waits. The event is shared, not copied, by a sink that queues it.
  virtual SendOutcome try_send(q2::SharedText event) = 0;
};

struct LiveViewConnection {
  StreamFilter filter;
  std::unique_ptr<EventSink> chunk_sender;  // gone after a send found the stream closed
  bool pending = false;                     // takes the frame of the current pass
  ConnectionId connection_id = 0;
  bool ready = true;  // the browser may take the next picture
  bool seen = true;   // still in the stream table (during a sync)
};
using LiveViewConnections = std::unordered_map<ConnectionId, LiveViewConnection>;

struct LiveViewStats {
  uint64_t passes = 0;
  uint64_t encoded = 0;       // pictures encoded (at most one per pass)
  uint64_t sent = 0;          // events queued on streams
  uint64_t skipped_full = 0;  // events not queued because the stream's queue was full
};

class LiveView {
 public:
  LiveView(bool unnamed_gets_no_frames, std::string events_prefix);

  // Bringing the records up to date: begin_sync(), sync_stream() for every
  // open stream, end_sync() (drops the records of streams that are gone).
  void begin_sync();
  // `make_sink()` is called only for a stream without a record yet. A path
  // outside the events prefix is UnknownPath.
  template <class MakeSink>
  q2::Status<FirehoseError> sync_stream(ConnectionId id, std::string_view path, MakeSink&& make_sink) {
    if (auto it = connections_.find(id); it != connections_.end()) {
      it->second.seen = true;
      return {};
    }
    auto filter = filter_for_path(path, events_prefix_, unnamed_gets_no_frames_);
    if (!filter) return q2::Err(FirehoseError(FirehoseErrorKind::UnknownPath{}));
    add(id, std::move(*filter), make_sink());
    return {};
  }
  void end_sync();

  // Offers the frame, takes every waiting acknowledgement, serves the ready
  // streams and clears what was not sent. Errors: the acknowledgement queue
  // closed, or a picture that cannot be encoded.
  q2::Status<FirehoseError> pass(const FirehoseFrame& frame, q2::Receiver<FirehoseCallback>& acks);

  // One acknowledgement: makes its stream ready (warns when there is none).
  void acknowledge(const FirehoseCallback& cb);

  const LiveViewConnections& connections() const { return connections_; }
  const LiveViewStats& stats() const { return stats_; }

 private:
  void add(ConnectionId id, StreamFilter filter, std::unique_ptr<EventSink> sink);
  q2::Status<FirehoseError> take_acknowledgements(q2::Receiver<FirehoseCallback>& acks);
  q2::Status<FirehoseError> serve(const FirehoseFrame& frame);
  void note_full(ConnectionId id);

  bool unnamed_gets_no_frames_;
  std::string events_prefix_;
  // Kept from picture to picture, with their memory.
  convert_image::FrameEncoder encoder_;
  FrameEventText text_;
  LiveViewConnections connections_;
  LiveViewStats stats_;
  std::chrono::steady_clock::time_point last_full_warning_{};
  uint64_t full_since_warning_ = 0;
};

// Runs passes for ever: waits for each frame, calls `sync(view)` (which
// brings the records up to date under the stream table's lock and returns
// q2::Status<FirehoseError>), then view.pass(). Returns only with an error:
// RecvError once the live-frame queue is closed and drained.
template <class Sync>
FirehoseError run_live_view(LiveView& view, q2::Receiver<FirehoseFrame>& frames, q2::Receiver<FirehoseCallback>& acks,
                            Sync&& sync) {
  for (;;) {
    auto frame = frames.recv();
    if (!frame) return FirehoseError(FirehoseErrorKind::RecvError{});
    frame->charge.release();
    if (auto s = sync(view); !s.ok()) return std::move(s).error();
    if (auto s = view.pass(*frame, acks); !s.ok()) return std::move(s).error();
  }
}

}  // namespace live_view
