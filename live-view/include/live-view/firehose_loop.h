#pragma once
// The live view's thread body: sends frames from the live-frame queue to
// the open event streams of the application's EventStreamTable, at the pace
// each browser acknowledges.
#include <memory>
#include <string>

#include "common/channel.h"
#include "http-video-streaming/firehose_callback.h"
#include "http-video-streaming/firehose_error.h"
#include "http-video-streaming/firehose_frame.h"
#include "pavo-backend/stream_tables.h"

namespace http_video_streaming {

// Returns only with an error: RecvError when the live-frame queue is closed,
// Msg "firehose_callback_tx lost" when the acknowledgement queue is, and
// otherwise a failure that ends the process. The table's lock is held only
// while the records are brought up to date, once per frame.
FirehoseError firehose_loop(std::shared_ptr<pavo_backend::EventStreamTable> table,
                            q2::Receiver<FirehoseFrame> frames, q2::Receiver<FirehoseCallback> acks,
                            bool unnamed_gets_no_frames, std::string events_prefix);

}  // namespace http_video_streaming
