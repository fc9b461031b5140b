#pragma once
// The live view's server-sent event:
//   event: http-video-streaming
//   data: {"firehose_frame_data_url":"data:image/jpeg;base64,...",
//          "found_points":[[x,y],...],"valid_display":...,"fno":N,
//          "ts":"...","ck":K,"name":...}
// (the data on one line), then an empty line. Everything but "ck" is the
// same for every stream of one pass, so it is built once and each stream's
// event is that text with its own number spliced in.
#include <cstdint>
#include <span>
#include <string>

#include "common/shared_text.h"
#include "live-view/firehose_callback.h"
#include "live-view/firehose_frame.h"

namespace live_view {

// A float as an unsigned 16-bit integer: truncated toward zero, negative
// values and NaN give 0, values above 65535 give 65535.
uint16_t saturating_u16(float v);

class FrameEventText {
 public:
  FrameEventText() = default;
  // `jpeg` is the picture, `ts` the time taken just before it was encoded.
  FrameEventText(std::span<const uint8_t> jpeg, const FirehoseFrame& frame, Timestamp ts);

  // Makes the text of another picture, in the memory of the last one.
  void build(std::span<const uint8_t> jpeg, const FirehoseFrame& frame, Timestamp ts);

  // The complete event for stream `ck`, in one allocation.
  q2::SharedText for_stream(ConnectionId ck) const;

  // Bytes shared by every stream's event.
  size_t shared_size() const { return head_.size() + tail_.size(); }

 private:
  std::string head_;  // up to and including "ck":
  std::string tail_;  // from ,"name": to the end of the event
};

}  // namespace live_view
