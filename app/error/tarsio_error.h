#pragma once
// The application's error: a kind, an optional inner error and an optional
// stack trace (common/error_chain.h). Every failing step of the start-up, the
// command line and the frame thread returns it; the errors of other
// components and of system facilities convert into it on the way up:
//
//   q2::Result<int, TarsioError> f() { Q2_TRY(auto n, q2::parse_int<int>(s)); ... }
//
// Another component's error is taken over whole (kind, inner error and
// trace) once its kind is listed in `WrappedAs` below.
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "app/entry/dotenv.h"
#include "app/error/error_sources.h"
#include "app/error/foreign_kind.h"
#include "common/channel.h"
#include "common/error_chain.h"
#include "common/int_parse.h"
#include "common/io_error.h"
#include "common/json_read.h"
#include "common/utf8_error.h"

// The components whose errors the application takes over whole.
#include "camera/camera_error.h"
#include "tracker/error.h"
#include "ui-server/error.h"

namespace app {

namespace kind {
// Each kind's `name` is its debug name.
struct Msg {
  static constexpr char name[] = "Msg";
  std::string text;
};
struct PavoBackendError {
  static constexpr char name[] = "PavoBackendError";
  ForeignKind inner;
};
struct Ci2Error {
  static constexpr char name[] = "Ci2Error";
  ForeignKind inner;
};
struct ImageTracker {
  static constexpr char name[] = "ImageTracker";
  ForeignKind inner;
};
struct ParseIntError {
  static constexpr char name[] = "ParseIntError";
  q2::ParseIntError error;
};
struct IoError {
  static constexpr char name[] = "IoError";
  q2::IoError error;
};
struct NulError {
  static constexpr char name[] = "NulError";
  app::NulError error;
};
struct Utf8Error {
  static constexpr char name[] = "Utf8Error";
  q2::Utf8Error error;
};
struct RecvError {
  static constexpr char name[] = "RecvError";
};
struct JsonError {
  static constexpr char name[] = "JsonError";
  q2::JsonError error;
};
// The live-frame hand-off refused a frame; the frame travels with the error.
struct MpscTrySendFrameError {
  static constexpr char name[] = "MpscTrySendFrameError";
  q2::SendFailure failure;
  std::shared_ptr<void> frame;
};
struct DotenvError {
  static constexpr char name[] = "DotenvError";
  app::DotenvError error;
};
struct LogSetLoggerError {
  static constexpr char name[] = "LogSetLoggerError";
};
struct TarsioError {
  static constexpr char name[] = "TarsioError";
  std::string text;
};
}  // namespace kind

// Which kind takes over another component's error kind: a
// `q2::ChainedError<camera::CameraErrorKind>` (camera::CameraError) converts into a
// TarsioError of kind Ci2Error that keeps the camera error's kind (see
// ForeignKind::get), inner error and stack trace.
template <class K>
struct WrappedAs;
template <>
struct WrappedAs<ui_server::PavoBackendErrorKind> {
  using type = kind::PavoBackendError;
};
template <>
struct WrappedAs<camera::CameraErrorKind> {
  using type = kind::Ci2Error;
};
template <>
struct WrappedAs<tracker::ImageTrackerErrorKind> {
  using type = kind::ImageTracker;
};

template <class K>
concept Wrappable = requires {
  typename WrappedAs<K>::type;
};

namespace detail {
template <class T, class V>
struct IsAlternative;
template <class T, class... A>
struct IsAlternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
}  // namespace detail

class TarsioErrorKind {
 public:
  using Variant =
      std::variant<kind::Msg, kind::PavoBackendError, kind::Ci2Error, kind::ImageTracker, kind::ParseIntError,
                   kind::IoError, kind::NulError, kind::Utf8Error, kind::RecvError, kind::JsonError,
                   kind::MpscTrySendFrameError, kind::DotenvError, kind::LogSetLoggerError, kind::TarsioError>;

  // Any kind:: value.
  template <class T>
  requires detail::IsAlternative<std::remove_cvref_t<T>, Variant>::value TarsioErrorKind(T&& k)
      : v_(std::forward<T>(k)) {}
  // Msg from a text.
  TarsioErrorKind(std::string text) : v_(kind::Msg{std::move(text)}) {}
  TarsioErrorKind(const char* text) : v_(kind::Msg{text}) {}
  // The system errors.
  TarsioErrorKind(q2::ParseIntError e) : v_(kind::ParseIntError{e}) {}
  TarsioErrorKind(q2::IoError e) : v_(kind::IoError{std::move(e)}) {}
  TarsioErrorKind(app::NulError e) : v_(kind::NulError{std::move(e)}) {}
  TarsioErrorKind(q2::Utf8Error e) : v_(kind::Utf8Error{e}) {}
  TarsioErrorKind(q2::JsonError e) : v_(kind::JsonError{std::move(e)}) {}
  TarsioErrorKind(app::DotenvError e) : v_(kind::DotenvError{std::move(e)}) {}
  template <class T>
  TarsioErrorKind(q2::TrySendError<T> e)
      : v_(kind::MpscTrySendFrameError{e.kind, std::make_shared<T>(std::move(e.value))}) {}

  // Used by q2::ChainedError's converting constructor.
  template <Wrappable K>
  static TarsioErrorKind wrap(K other) {
    return TarsioErrorKind(typename WrappedAs<K>::type{ForeignKind(std::move(other))});
  }

  const Variant& variant() const { return v_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }

  std::string display() const;
  std::string description() const;
  std::string debug() const;
  // The cause a wrapped system error gives itself (I/O, receive, JSON, .env).
  const q2::ErrorBase* source() const;

 private:
  Variant v_;
};

using TarsioError = q2::ChainedError<TarsioErrorKind>;

// The error of kind TarsioError: "TarsioError: <text>".
inline TarsioError tarsio_error(std::string text) { return TarsioError(kind::TarsioError{std::move(text)}); }

}  // namespace app
