// The coordinating node's commands for this camera, as tracker commands.
#include "common/json_read.h"
#include "common/log.h"
#include "ros-link/ros_link.h"

namespace ros_link {
namespace {

using nlohmann::json;

// A refused send becomes a ros_client_error with the text "SendError(..)", ending the caller's
// handling.
TrackerStatus send(q2::Sender<TrackerCommand>& tx, TrackerCommand c) {
  if (!tx.send(std::move(c))) return q2::Err(ImageTrackerErrorKind::ros_client_error("SendError(..)"));
  return {};
}

ImageTrackerError type_error(const json& v, std::string_view expected) {
  return ImageTrackerError(q2::JsonError{q2::json_invalid_type(v, expected)});
}

// Takes `key` out of `obj`; null when absent.
std::optional<json> take(json& obj, const char* key) {
  // Removing the key lets the caller log whatever is left as not handled.
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  json v = std::move(*it);
  obj.erase(it);
  return v;
}

// What is left of an object, for the log: each key with its value, as
// compact JSON in printable ASCII (control and non-ASCII characters escaped).
std::string remaining(const json& obj) { return obj.dump(-1, ' ', true, json::error_handler_t::replace); }

// Any JSON number is accepted and narrowed to float, e.g. 100 gives 100.0f; a string such as "100"
// fails with an "f32" type error.
TrackerResult<float> to_f32(const json& v) {
  if (v.is_number_unsigned()) return static_cast<float>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<int64_t>());
  if (v.is_number_float()) return static_cast<float>(v.get<double>());
  return q2::Err(type_error(v, "f32"));
}

TrackerResult<bool> to_bool(const json& v) {
  if (!v.is_boolean()) return q2::Err(type_error(v, "a boolean"));
  return v.get<bool>();
}

// Keys are handled in this fixed order. A bad value returns at once, after earlier commands were
// sent: {"expected_trigger_framerate":50,"collecting_background":1} sends the framerate, then
// fails on 1.
TrackerStatus handle_set(json set, std::string_view ros_name, q2::Sender<TrackerCommand>& tx) {
  if (auto v = take(set, "expected_trigger_framerate")) {
    Q2_TRY(float rate, to_f32(*v));
    Q2_TRY_VOID(send(tx, cmd::SetExpectedTriggerFramerate{rate}));
  }
  if (auto v = take(set, "collecting_background")) {
    Q2_TRY(bool on, to_bool(*v));
    Q2_TRY_VOID(send(tx, cmd::SetCollectingBackground{on}));
  }
  if (auto v = take(set, "color_filter")) {
    // color_filter must still be a bool, but it only produces a log line.
    Q2_TRY(bool on, to_bool(*v));
    Q2_ERROR(kRosLogTarget, "ignoring: {} color_filter: {}", ros_name, on);
  }
  // Unknown keys are logged, never an error.
  if (!set.empty()) Q2_ERROR(kRosLogTarget, "unimplemented: {} handle set_obj: {}", ros_name, remaining(set));
  return {};
}

}  // namespace

TrackerStatus handle_commands_answer(std::string_view answer, std::string_view ros_name,
                                     q2::Sender<TrackerCommand>& tx) {
  auto parsed = q2::read_json(answer);
  if (!parsed) return q2::Err(ImageTrackerError(std::move(parsed).error()));
  json obj = std::move(parsed).value();
  // Anything but a JSON object, e.g. an array or null, is refused before any command is sent.
  if (!obj.is_object()) return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ExpectedObject));

  // Commands go out in this order whatever their order in the answer: get_im, take_bg, set's
  // commands, quit.
  if (auto v = take(obj, "get_im")) {
    // The value must be null, as in {"get_im":null}; any other value fails.
    if (!v->is_null()) return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ExpectedNull));
    Q2_TRY_VOID(send(tx, cmd::GetImage{}));
  }
  if (auto v = take(obj, "take_bg")) {
    if (!v->is_null()) return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ExpectedNull));
    Q2_TRY_VOID(send(tx, cmd::TakeBackground{}));
  }
  if (auto v = take(obj, "set")) {
    if (!v->is_object()) return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ExpectedObject));
    Q2_TRY_VOID(handle_set(std::move(*v), ros_name, tx));
  }
  if (auto v = take(obj, "quit")) {
    if (!v->is_boolean()) return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ExpectedBool));
    // "quit": false is accepted and sends nothing.
    if (v->get<bool>()) Q2_TRY_VOID(send(tx, cmd::Quit{}));
  }
  // Leftover keys are logged and the poll still succeeds.
  if (!obj.empty()) Q2_ERROR(kRosLogTarget, "unimplemented: {} handle cmd_object: {}", ros_name, remaining(obj));
  return {};
}

}  // namespace ros_link
