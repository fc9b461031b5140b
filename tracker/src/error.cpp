/*
 * Names the tracker's error kinds and builds their three text forms. An ImageTrackerErrorKind
 * pairs a tag with a payload variant: text for Msg, RosClientError and ParseConfigError, a wrapped
 * error for kinds that come from other libraries, a channel error code, or nothing when the
 * tag-only constructor is used. display, description and debug each try the typed accessors in
 * turn and use the first one that finds its payload, falling back to the tag's name from
 * kind_name. Only a FastImageError reports a source.
 */
#include "tracker/error.h"

#include "common/debug_text.h"
#include "common/json_read.h"

namespace tracker {

// Every listed tag returns its own name; the trailing return covers a value outside the listed
// tags, such as a cast integer.
const char* kind_name(ImageTrackerErrorKind::Tag tag) {
  using T = ImageTrackerErrorKind::Tag;
  switch (tag) {
    case T::Msg:
      return "Msg";
    case T::FastImageError:
      return "FastImageError";
    case T::IoError:
      return "IoError";
    case T::JsonError:
      return "JsonError";
    case T::TryRecvError:
      return "TryRecvError";
    case T::RecvTimeoutError:
      return "RecvTimeoutError";
    case T::ParseIntError:
      return "ParseIntError";
    case T::DivideByZero:
      return "DivideByZero";
    case T::ImageSizeChanged:
      return "ImageSizeChanged";
    case T::IncompleteSend:
      return "IncompleteSend";
    case T::InputTooLong:
      return "InputTooLong";
    case T::LongStringNotImplemented:
      return "LongStringNotImplemented";
    case T::ExpectedObject:
      return "ExpectedObject";
    case T::ExpectedNull:
      return "ExpectedNull";
    case T::ExpectedBool:
      return "ExpectedBool";
    case T::RosClientError:
      return "RosClientError";
    case T::ParseConfigError:
      return "ParseConfigError";
  }
  return "Unknown";
}

// Empty gives the first text; every other value gives the closed-channel text.
const char* display_text(TryRecvError e) {
  return e == TryRecvError::Empty ? "receiving on an empty channel" : "receiving on a closed channel";
}

const char* display_text(RecvTimeoutError e) {
  return e == RecvTimeoutError::Timeout ? "timed out waiting on channel"
                                        : "channel is empty and sending half is closed";
}

namespace {

// These names feed debug(), which shows the variant rather than the sentence that display_text
// gives.
const char* debug_name(TryRecvError e) { return e == TryRecvError::Empty ? "Empty" : "Disconnected"; }
const char* debug_name(RecvTimeoutError e) { return e == RecvTimeoutError::Timeout ? "Timeout" : "Disconnected"; }

}  // namespace

ImageTrackerErrorKind::ImageTrackerErrorKind(Tag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(Tag tag) : tag_(tag) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(fastimage::FastImageError e)
    : tag_(Tag::FastImageError), payload_(std::move(e)) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(q2::IoError e) : tag_(Tag::IoError), payload_(std::move(e)) {}
// A JsonError is held through a unique pointer, the JsonBox alternative of the payload, and
// json_error unwraps it.
ImageTrackerErrorKind::ImageTrackerErrorKind(q2::JsonError e)
    : tag_(Tag::JsonError), payload_(std::make_unique<const q2::JsonError>(std::move(e))) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(TryRecvError e) : tag_(Tag::TryRecvError), payload_(e) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(RecvTimeoutError e) : tag_(Tag::RecvTimeoutError), payload_(e) {}
ImageTrackerErrorKind::ImageTrackerErrorKind(q2::ParseIntError e) : tag_(Tag::ParseIntError), payload_(e) {}

ImageTrackerErrorKind ImageTrackerErrorKind::msg(std::string text) { return {Tag::Msg, std::move(text)}; }
ImageTrackerErrorKind::ImageTrackerErrorKind(ImageTrackerErrorKind&&) noexcept = default;
ImageTrackerErrorKind& ImageTrackerErrorKind::operator=(ImageTrackerErrorKind&&) noexcept = default;
ImageTrackerErrorKind::~ImageTrackerErrorKind() = default;

// Null when the payload holds anything other than the boxed JsonError.
const q2::JsonError* ImageTrackerErrorKind::json_error() const {
  auto* box = std::get_if<JsonBox>(&payload_);
  return box ? box->get() : nullptr;
}
ImageTrackerErrorKind ImageTrackerErrorKind::ros_client_error(std::string text) {
  return {Tag::RosClientError, std::move(text)};
}
ImageTrackerErrorKind ImageTrackerErrorKind::parse_config_error(std::string text) {
  return {Tag::ParseConfigError, std::move(text)};
}

// Msg is shown as its bare text, and RosClientError and ParseConfigError as name plus quoted text,
// so parse_config_error("bad key") displays ParseConfigError: 'bad key'. One of these tags without
// a text payload uses the empty string. Other tags show their wrapped error's own display, or the
// tag name when they carry nothing, as IncompleteSend does.
std::string ImageTrackerErrorKind::display() const {
  static const std::string kEmpty;
  const std::string& t = text() ? *text() : kEmpty;
  switch (tag_) {
    case Tag::Msg:
      return t;
    case Tag::RosClientError:
    case Tag::ParseConfigError:
      return std::string(kind_name(tag_)) + ": '" + t + "'";
    default:
      break;
  }
  if (auto* e = fast_image_error()) return e->display();
  if (auto* e = io_error()) return e->display();
  if (auto* e = json_error()) return e->display();
  if (auto* e = try_recv_error()) return display_text(*e);
  if (auto* e = recv_timeout_error()) return display_text(*e);
  if (auto* e = parse_int_error()) return e->display();
  return kind_name(tag_);
}

// Like display, except that RosClientError and ParseConfigError fall through to the bare tag name
// and wrapped errors give their description; a JsonError still gives its display.
std::string ImageTrackerErrorKind::description() const {
  if (tag_ == Tag::Msg) return text() ? *text() : std::string();
  if (auto* e = fast_image_error()) return e->description();
  if (auto* e = io_error()) return e->description();
  if (auto* e = json_error()) return e->display();
  if (auto* e = try_recv_error()) return display_text(*e);
  if (auto* e = recv_timeout_error()) return display_text(*e);
  if (auto* e = parse_int_error()) return e->description();
  return kind_name(tag_);
}

// The tag name followed by the payload's debug form in parentheses, with text passed through
// debug_str; a tag without a payload gives just its name.
std::string ImageTrackerErrorKind::debug() const {
  std::string name = kind_name(tag_);
  if (auto* t = text()) return name + "(" + q2::debug_str(*t) + ")";
  if (auto* e = fast_image_error()) return name + "(" + e->debug() + ")";
  if (auto* e = io_error()) return name + "(" + e->debug() + ")";
  if (auto* e = json_error()) return name + "(" + e->debug() + ")";
  if (auto* e = try_recv_error()) return name + "(" + debug_name(*e) + ")";
  if (auto* e = recv_timeout_error()) return name + "(" + debug_name(*e) + ")";
  if (auto* e = parse_int_error()) return name + "(" + e->debug() + ")";
  return name;
}

// Only a FastImageError exposes an underlying cause; every other kind reports none.
const q2::ErrorBase* ImageTrackerErrorKind::source() const {
  if (auto* e = fast_image_error()) return e->cause();
  return nullptr;
}

}  // namespace tracker
