#pragma once
// Errors of the image conversion.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/error_chain.h"
#include "common/io_error.h"
#include "common/result.h"

namespace convert_image {

// A status of the demosaic library (0 is success), printed by name, e.g.
// "DC1394_INVALID_COLOR_FILTER".
struct DemosaicStatus {
  int32_t code = 0;
  // The library's name for the status; the number for an unknown one.
  std::string name() const;
  bool operator==(const DemosaicStatus&) const = default;
};

struct DemosaicError {
  DemosaicStatus e;
  std::string descr;  // the status's name

  static DemosaicError from_status(int32_t code);
  // `Error { e: DC1394_FAILURE, descr: "DC1394_FAILURE" }`
  std::string debug() const;
};

class ConversionErrorKind {
 public:
  struct Msg {
    std::string text;
  };
  struct IoError {
    q2::IoError error;
  };
  struct BayerError {
    DemosaicError error;
  };
  // An error of the encoder's image library; never made by these operations.
  struct ConvertImageError {
    std::string text;
  };
  using Value = std::variant<Msg, IoError, BayerError, ConvertImageError>;
  enum class Tag { Msg, IoError, BayerError, ConvertImageError };

  template <class K, class = std::enable_if_t<std::is_constructible_v<Value, K>>>
  ConversionErrorKind(K k) : v_(std::move(k)) {}

  Tag tag() const { return static_cast<Tag>(v_.index()); }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&v_);
  }

  std::string display() const;
  std::string description() const { return display(); }
  // `Msg("unimplemented encoding RGB8")`, `BayerError(Error { e: .., descr: ".." })`
  std::string debug() const;

 private:
  Value v_;
};

using ConversionError = q2::ChainedError<ConversionErrorKind>;

}  // namespace convert_image
