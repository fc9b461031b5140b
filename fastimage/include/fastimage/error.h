#pragma once
// The error of every fastimage operation.
#include <cstdint>
#include <string>

#include "common/error_chain.h"
#include "common/result.h"

namespace fastimage {

class FastImageErrorKind {
 public:
  enum class Tag : uint8_t {
    Msg,
    IppStatusError,
    MismatchedTypes,
    NoFastImageImplementation,
    MomentStateNotInitialized,
    NotImplemented,
    UnsupportedDataType,
    UnsupportedChannelType,
    FailedAlloc,
    MismatchedCompileRuntimeVersions,
  };

  // A kind without payload (not Msg or IppStatusError).
  FastImageErrorKind(Tag tag);
  static FastImageErrorKind msg(std::string text);
  // A non-zero status of the image-primitive library.
  static FastImageErrorKind ipp_status(int32_t status);

  Tag tag() const { return tag_; }
  // The text of Msg (empty otherwise).
  const std::string& text() const { return text_; }
  // The status of IppStatusError (0 otherwise).
  int32_t status() const { return status_; }

  // Msg: the text; IppStatusError: "IppStatusError: " + the status text;
  // others: the kind's name.
  std::string display() const;
  // Msg: the text; others: the kind's name.
  std::string description() const;
  // The name, with Msg's quoted text or IppStatusError's status in parentheses.
  std::string debug() const;

  bool operator==(const FastImageErrorKind&) const = default;

 private:
  FastImageErrorKind(Tag tag, std::string text, int32_t status) : tag_(tag), text_(std::move(text)), status_(status) {}

  Tag tag_;
  std::string text_;
  int32_t status_ = 0;
};

// The kind's name, e.g. "MomentStateNotInitialized".
const char* kind_name(FastImageErrorKind::Tag tag);

using FastImageError = q2::ChainedError<FastImageErrorKind>;

template <class T>
using FastImageResult = q2::Result<T, FastImageError>;
using FastImageStatus = q2::Status<FastImageError>;

}  // namespace fastimage
