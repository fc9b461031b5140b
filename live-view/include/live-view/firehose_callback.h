#pragma once
// A browser's acknowledgement of one live picture ("firehose_callback"),
// and the message that carries it to the live view.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "camera/camera_frame.h"
#include "common/json_read.h"
#include "common/result.h"

namespace live_view {

using camera::Timestamp;

// The number of one event stream (the "ck" of a frame event).
using ConnectionId = uint64_t;

struct FirehoseCallbackInner {
  ConnectionId ck = 0;              // the stream the picture came on
  uint64_t fno = 0;                 // the picture's frame number (echoed only)
  Timestamp ts{};                   // the picture's send time, as the frame event gave it
  std::optional<std::string> name;  // the frame name (echoed only)

  bool operator==(const FirehoseCallbackInner&) const = default;
};

// On the acknowledgement queue: the acknowledgement and when it was handled.
struct FirehoseCallback {
  Timestamp received{};
  FirehoseCallbackInner inner;
};

// Decodes the callback's arguments: an object with "ck", "fno" (unsigned
// 64-bit integers), "ts" (RFC 3339 text) and optional "name" (string or
// null), other members ignored; or an array of exactly these four values in
// this order. Errors carry no position: "missing field `ts`",
// "invalid type: integer `5`, expected struct FirehoseCallbackInner".
q2::Result<FirehoseCallbackInner, q2::JsonError> decode_firehose_callback_inner(const nlohmann::json& args);

}  // namespace live_view
