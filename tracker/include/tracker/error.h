#pragma once
// The one error type of the tracker and its ROS link.
//
//   return q2::Err(ImageTrackerErrorKind(ImageTrackerErrorKind::Tag::ImageSizeChanged));
//   return q2::Err(ImageTrackerErrorKind::ros_client_error("SendError(..)"));
//   Q2_TRY_VOID(fastimage::set_u8(...));   // FastImageError converts
//   Q2_TRY_VOID(read_file(...));           // q2::IoError converts
//
// Wrapping an outside error (FastImageError, q2::IoError, q2::JsonError,
// the channel errors, q2::ParseIntError) gives the kind of the same name. For
// FastImageError the wrapped error's own inner error stays reachable as
// this error's cause.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "common/error_chain.h"
#include "common/int_parse.h"
#include "common/io_error.h"
#include "common/result.h"
#include "fastimage/error.h"

namespace q2 {
struct JsonError;  // common/json_read.h; kept out of this header (nlohmann)
}

namespace tracker {

// A receive that does not wait found nothing.
enum class TryRecvError : uint8_t {
  Empty,         // "receiving on an empty channel"
  Disconnected,  // "receiving on a closed channel"
};

// A receive with a time-out found nothing.
enum class RecvTimeoutError : uint8_t {
  Timeout,       // "timed out waiting on channel"
  Disconnected,  // "channel is empty and sending half is closed"
};

class ImageTrackerErrorKind {
 public:
  enum class Tag : uint8_t {
    Msg,
    FastImageError,
    IoError,
    JsonError,
    TryRecvError,
    RecvTimeoutError,
    ParseIntError,
    DivideByZero,
    ImageSizeChanged,
    IncompleteSend,
    InputTooLong,
    LongStringNotImplemented,
    ExpectedObject,
    ExpectedNull,
    ExpectedBool,
    RosClientError,
    ParseConfigError,
  };

  // A kind without payload (DivideByZero ... ExpectedBool).
  ImageTrackerErrorKind(Tag tag);
  // The outside errors.
  ImageTrackerErrorKind(fastimage::FastImageError e);
  ImageTrackerErrorKind(q2::IoError e);
  ImageTrackerErrorKind(q2::JsonError e);
  ImageTrackerErrorKind(TryRecvError e);
  ImageTrackerErrorKind(RecvTimeoutError e);
  ImageTrackerErrorKind(q2::ParseIntError e);
  // The kinds that carry a text.
  static ImageTrackerErrorKind msg(std::string text);
  static ImageTrackerErrorKind ros_client_error(std::string text);
  static ImageTrackerErrorKind parse_config_error(std::string text);

  ImageTrackerErrorKind(ImageTrackerErrorKind&&) noexcept;
  ImageTrackerErrorKind& operator=(ImageTrackerErrorKind&&) noexcept;
  ~ImageTrackerErrorKind();

  Tag tag() const { return tag_; }
  bool is(Tag t) const { return tag_ == t; }
  // The text of Msg, RosClientError and ParseConfigError; null
  // for the other kinds. Likewise for the wrapped outside errors.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const fastimage::FastImageError* fast_image_error() const {
    return std::get_if<fastimage::FastImageError>(&payload_);
  }
  const q2::IoError* io_error() const { return std::get_if<q2::IoError>(&payload_); }
  const q2::JsonError* json_error() const;
  const TryRecvError* try_recv_error() const { return std::get_if<TryRecvError>(&payload_); }
  const RecvTimeoutError* recv_timeout_error() const { return std::get_if<RecvTimeoutError>(&payload_); }
  const q2::ParseIntError* parse_int_error() const { return std::get_if<q2::ParseIntError>(&payload_); }

  std::string display() const;
  // Msg: the text; a wrapped outside error: its own short description;
  // every other kind: its name.
  std::string description() const;
  // The name, with the payload's debug form in parentheses.
  std::string debug() const;
  // The wrapped FastImageError's own cause.
  const q2::ErrorBase* source() const;

 private:
  using JsonBox = std::unique_ptr<const q2::JsonError>;
  using Payload = std::variant<std::monostate, std::string, fastimage::FastImageError, q2::IoError, JsonBox,
                               TryRecvError, RecvTimeoutError, q2::ParseIntError>;
  ImageTrackerErrorKind(Tag tag, Payload payload);

  Tag tag_;
  Payload payload_;
};

// The kind's name, e.g. "ImageSizeChanged".
const char* kind_name(ImageTrackerErrorKind::Tag tag);
const char* display_text(TryRecvError e);
const char* display_text(RecvTimeoutError e);

using ImageTrackerError = q2::ChainedError<ImageTrackerErrorKind>;

template <class T>
using TrackerResult = q2::Result<T, ImageTrackerError>;
using TrackerStatus = q2::Status<ImageTrackerError>;

}  // namespace tracker
