#pragma once
// The live view's thread body: sends frames from the live-frame queue to
// the open event streams of the application's EventStreamTable, at the pace
// each browser acknowledges.
#include <memory>
#include <string>

#include "common/channel.h"
#include "live-view/firehose_callback.h"
#include "live-view/firehose_error.h"
#include "live-view/firehose_frame.h"
#include "ui-server/event_stream.h"
#include "ui-server/stream_tables.h"

namespace live_view {

class EventSink;

// The live view's handle on a stream's queue of body chunks: each event
// is queued as the shared text it was built in.
std::unique_ptr<EventSink> make_chunk_sink(ui_server::ChunkSender sender);

// Returns only with an error: RecvError when the live-frame queue is closed,
// Msg "firehose_callback_tx lost" when the acknowledgement queue is, and
// otherwise a failure that ends the process. The table's lock is held only
// while the records are brought up to date, once per frame: a lookup by id
// per open stream.
FirehoseError firehose_loop(std::shared_ptr<ui_server::EventStreamTable> table, q2::Receiver<FirehoseFrame> frames,
                            q2::Receiver<FirehoseCallback> acks, bool unnamed_gets_no_frames,
                            std::string events_prefix);

}  // namespace live_view
