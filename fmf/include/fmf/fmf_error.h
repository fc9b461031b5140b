#pragma once
// The movie writer's error.
#include <string>
#include <variant>

#include "common/error_chain.h"
#include "common/io_error.h"
#include "common/result.h"

namespace fmf {

class FMFErrorKind {
 public:
  // Kinds in their fixed order.
  struct Msg {
    std::string text;
  };
  struct Io {
    q2::IoError error;
  };
  // The file or the frame count was in use by another operation of the
  // same writer (a re-entrant use).
  struct Cell {};
  struct UnexpectedSize {};
  struct UnexpectedEncoding {};
  struct UnimplementedVersion {};
  struct PrematureFileEnd {};
  struct UnknownFormat {};
  using Value = std::variant<Msg, Io, Cell, UnexpectedSize, UnexpectedEncoding, UnimplementedVersion, PrematureFileEnd,
                             UnknownFormat>;
  enum class Tag {
    Msg,
    Io,
    Cell,
    UnexpectedSize,
    UnexpectedEncoding,
    UnimplementedVersion,
    PrematureFileEnd,
    UnknownFormat
  };

  template <class K, class = std::enable_if_t<std::is_constructible_v<Value, K>>>
  FMFErrorKind(K k) : v_(std::move(k)) {}

  Tag tag() const { return static_cast<Tag>(v_.index()); }
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(v_);
  }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&v_);
  }

  std::string display() const;
  std::string description() const;
  // `Msg("text")`, `Io(Os { .. })`, `Cell(BorrowMutError)`, `UnexpectedSize`.
  std::string debug() const;

 private:
  Value v_;
};

using FMFError = q2::ChainedError<FMFErrorKind>;
using FMFStatus = q2::Status<FMFError>;

}  // namespace fmf
