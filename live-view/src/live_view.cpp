/*
 * Sends live frames to browser event streams, with at most one picture outstanding per stream. A
 * pass marks each stream whose filter takes the frame as pending and drains queued
 * acknowledgements, which make their streams ready. It then serves the streams that are both,
 * encoding the JPEG once per pass and only when some stream will get it. begin_sync and end_sync
 * keep the records in step with the caller's table, and stats_ counts passes, encodings, sends and
 * full-queue skips.
 */
#include "live-view/live_view.h"

#include <algorithm>
#include <optional>

#include "common/log.h"
#include "convert-image/convert_image.h"
#include "live-view/frame_event.h"
#include "live-view/timestamp_text.h"
#include "ui-server/error.h"

namespace live_view {
namespace {

constexpr const char* kTarget = "http_video_streaming";
constexpr uint8_t kJpegQuality = 80;
// At most one warning about streams with a full queue in this time.
constexpr auto kFullWarningInterval = std::chrono::seconds(10);

Timestamp utc_now() { return std::chrono::time_point_cast<Timestamp::duration>(std::chrono::system_clock::now()); }

}  // namespace

LiveView::LiveView(bool unnamed_gets_no_frames, std::string events_prefix)
    : unnamed_gets_no_frames_(unnamed_gets_no_frames), events_prefix_(std::move(events_prefix)) {}

void LiveView::add(ConnectionId id, StreamFilter filter, std::unique_ptr<EventSink> sink) {
  // Fields not set here keep LiveViewConnection's defaults; the tests show a new record gets its
  // first picture without an acknowledgement.
  LiveViewConnection c;
  c.filter = std::move(filter);
  c.chunk_sender = std::move(sink);
  c.connection_id = id;
  connections_.emplace(id, std::move(c));
}

// Must come before the caller marks the streams still present, since end_sync erases every record
// left unmarked.
void LiveView::begin_sync() {
  for (auto& [id, c] : connections_) c.seen = false;
}

void LiveView::end_sync() {
  std::erase_if(connections_, [](const auto& record) { return !record.second.seen; });
}

q2::Status<FirehoseError> LiveView::pass(const FirehoseFrame& frame, q2::Receiver<FirehoseCallback>& acks) {
  ++stats_.passes;
  for (auto& [id, c] : connections_) c.pending = takes_frame(c.filter, frame.name);
  auto taken = take_acknowledgements(acks);
  auto served = taken.ok() ? serve(frame) : std::move(taken);
  // A frame not sent in this pass is dropped, never kept for later.
  for (auto& [id, c] : connections_) c.pending = false;
  return served;
}

void LiveView::acknowledge(const FirehoseCallback& cb) {
  auto it = connections_.find(cb.inner.ck);
  if (it == connections_.end()) {
    Q2_WARN(kTarget, "Got firehose_callback for non-existant connection key. Did connection disconnect?");
    return;
  }
  // Latency is the receive time minus the timestamp the browser echoed, e.g. 1250 ms prints as
  // secs 1, nanos 250000000.
  Q2_TRACE(kTarget, "latency: {}", duration_text(cb.received - cb.inner.ts));
  // Several acknowledgements before one pass only set ready again, so together they release one
  // picture.
  it->second.ready = true;
}

q2::Status<FirehoseError> LiveView::take_acknowledgements(q2::Receiver<FirehoseCallback>& acks) {
  for (;;) {
    q2::RecvStatus status;
    auto cb = acks.try_recv(&status);
    if (cb) {
      acknowledge(*cb);
      continue;
    }
    if (status == q2::RecvStatus::Closed)
      return q2::Err(FirehoseError(FirehoseErrorKind::Msg{"firehose_callback_tx lost"}));
    return {};
  }
}

q2::Status<FirehoseError> LiveView::serve(const FirehoseFrame& frame) {
  bool encoded = false;  // for the first stream that gets the picture
  for (auto& [id, c] : connections_) {
    if (!c.pending || !c.ready) continue;
    if (!c.chunk_sender) {
      Q2_ERROR(kTarget, "sender lost. how?");
      continue;
    }
    if (!encoded) {
      // Taken just before encoding and shared by every stream served in this pass.
      Timestamp ts = utc_now();
      auto jpeg = encoder_.encode(frame.camera_frame, kJpegQuality);
      // A failed encoding ends the pass at once, and streams later in the order get nothing.
      if (!jpeg.ok())
        return q2::Err(FirehoseError(ui_server::from_message("convert_image::Error: " + jpeg.error().debug())));
      ++stats_.encoded;
      text_.build(*jpeg, frame, ts);
      encoded = true;
    }
    switch (c.chunk_sender->try_send(text_.for_stream(c.connection_id))) {
      case SendOutcome::Queued:
        ++stats_.sent;
        c.ready = false;
        break;
      case SendOutcome::Full:
        // The browser is not reading: skip its picture, it stays ready.
        ++stats_.skipped_full;
        note_full(c.connection_id);
        break;
      case SendOutcome::Closed:
        Q2_INFO(kTarget, "failed to send data to connection. dropping.");
        // With the sender gone, a later acknowledgement makes the stream ready, and each pass that
        // takes a frame logs the error above until end_sync erases the record.
        c.chunk_sender.reset();
        c.ready = false;
        break;
    }
  }
  return {};
}

void LiveView::note_full(ConnectionId id) {
  ++full_since_warning_;
  auto now = std::chrono::steady_clock::now();
  // A default time point means no warning yet, so the first full queue warns at once; later ones
  // within ten seconds only add to the count the next warning reports.
  if (last_full_warning_ != std::chrono::steady_clock::time_point{} && now - last_full_warning_ < kFullWarningInterval)
    return;
  Q2_WARN(kTarget, "event stream {} is not taking events (its queue is full): {} live frame(s) skipped", id,
          full_since_warning_);
  last_full_warning_ = now;
  full_since_warning_ = 0;
}

}  // namespace live_view
