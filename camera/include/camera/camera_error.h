/*
 * Defines the error kind of the camera interface as a variant over eight kinds, some carrying a
 * text or a wrapped common error, and renders it as text in three ways. CameraError chains a kind
 * through q2::ChainedError, and CamResult and CamStatus are the result types that Camera and
 * CameraModule calls return.
 */
#pragma once
// The error of every camera operation.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error_chain.h"
#include "common/io_error.h"
#include "common/result.h"
#include "common/utf8_error.h"

namespace camera {

class CameraErrorKind {
 public:
  // Kinds in their fixed order (the variant index is the kind's number).
  struct Msg {
    std::string text;
  };
  struct IoError {
    q2::IoError error;
  };
  struct SetLoggerError {};
  struct Utf8Error {
    q2::Utf8Error error;
  };
  struct RecvError {};
  struct SingleFrameError {};
  struct CI2Error {
    std::string text;
  };
  struct Timeout {};
  using Value = std::variant<Msg, IoError, SetLoggerError, Utf8Error, RecvError, SingleFrameError, CI2Error, Timeout>;
  // Must list the kinds in exactly the order of Value, because tag() casts the variant index
  // straight to this enum.
  enum class Tag { Msg, IoError, SetLoggerError, Utf8Error, RecvError, SingleFrameError, CI2Error, Timeout };

  CameraErrorKind(Value v) : v_(std::move(v)) {}
  // Accepts any single kind, such as Timeout{}, so a kind converts to a CameraErrorKind, and from
  // there to a CameraError, without naming Value.
  template <class K, class = std::enable_if_t<std::is_constructible_v<Value, K>>>
  CameraErrorKind(K k) : v_(std::move(k)) {}
  // A text makes a `Msg`.
  CameraErrorKind(std::string text) : v_(Msg{std::move(text)}) {}
  CameraErrorKind(std::string_view text) : v_(Msg{std::string(text)}) {}
  CameraErrorKind(const char* text) : v_(Msg{text}) {}

  Tag tag() const { return static_cast<Tag>(v_.index()); }
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(v_);
  }
  template <class K>
  const K* get() const {
    // Null when the error holds another kind.
    return std::get_if<K>(&v_);
  }
  const Value& value() const { return v_; }

  std::string display() const;
  // Same as display except for CI2Error, whose text it leaves out.
  std::string description() const;
  // `Msg("expected stream grabber")`, `Timeout`.
  std::string debug() const;

 private:
  Value v_;
};

// `CameraError("text")` is a `Msg`; `CameraError(CameraErrorKind::Timeout{})`.
using CameraError = q2::ChainedError<CameraErrorKind>;

template <class T>
using CamResult = q2::Result<T, CameraError>;
using CamStatus = q2::Status<CameraError>;

}  // namespace camera
