#pragma once
// The binding layer's error: every failed SDK call becomes a PylonError.
// Its debug form, e.g. Error(NameNotFound, State { next_error: None,
// backtrace: None }), is what the camera backend shows.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error_chain.h"
#include "common/int_parse.h"
#include "common/io_error.h"
#include "common/result.h"
#include "common/utf8_error.h"

namespace camera_pylon::sdk {

// The shim's result codes.
enum class ShimErrorCode : uint32_t {
  NO_ERROR = 0,
  ERROR_ENUM_NOT_MATCHED = 1,
  ERROR_CALLBACK_FAIL = 2,
  ERROR_NAME_NOT_FOUND = 3,
  ERROR_NULL_POINTER = 4,
  ERROR_PYLON_EXCEPTION = 5,
};
// "NO_ERROR" ... "ERROR_PYLON_EXCEPTION"; another value as "ShimErrorCode(7)".
std::string debug_name(ShimErrorCode code);

// A text with a zero byte inside, where NUL-terminated text was needed.
struct NulError {
  size_t position = 0;
  std::vector<uint8_t> bytes;
};

class PylonErrorKind {
 public:
  struct Msg {
    std::string text;
  };
  struct ParseIntError {
    q2::ParseIntError error;
  };
  struct IoError {
    q2::IoError error;
  };
  struct NulError {
    camera_pylon::sdk::NulError error;
  };
  struct Utf8Error {
    q2::Utf8Error error;
  };
  struct EnumNotMatched {};
  struct CallbackFail {};
  struct NameNotFound {};
  struct NullPointer {};
  struct PylonException {};
  struct WrongNodeType {
    std::string text;
  };
  using Value = std::variant<Msg, ParseIntError, IoError, NulError, Utf8Error, EnumNotMatched, CallbackFail,
                             NameNotFound, NullPointer, PylonException, WrongNodeType>;

  PylonErrorKind(Value v) : v_(std::move(v)) {}
  template <class K, class = std::enable_if_t<std::is_constructible_v<Value, K>>>
  PylonErrorKind(K k) : v_(std::move(k)) {}
  // A text makes a Msg.
  PylonErrorKind(std::string text) : v_(Msg{std::move(text)}) {}
  PylonErrorKind(std::string_view text) : v_(Msg{std::string(text)}) {}
  PylonErrorKind(const char* text) : v_(Msg{text}) {}

  // The kind of a non-zero shim code (6 and above: PylonException).
  static PylonErrorKind from_code(uint32_t code);

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(v_);
  }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&v_);
  }
  const Value& value() const { return v_; }

  std::string display() const;
  std::string description() const { return display(); }
  // NameNotFound, Msg("text"), WrongNodeType("cannot cast type IFloat to integer node")
  std::string debug() const;

 private:
  Value v_;
};

using PylonError = q2::ChainedError<PylonErrorKind>;

template <class T>
using PylonResult = q2::Result<T, PylonError>;
using PylonStatus = q2::Status<PylonError>;

}  // namespace camera_pylon::sdk
