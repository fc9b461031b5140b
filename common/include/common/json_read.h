#pragma once
// Reading JSON texts from peers (request bodies, token parts) with
// nlohmann::json, plus the error texts our decoders share:
//   invalid type: integer `5`, expected string or map
//   missing field `args` / duplicate field `name`
// Errors print like Error("missing field `args`", line: 1, column: 12);
// errors found in an already parsed value have line and column 0.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace q2 {

struct JsonError {
  std::string message;
  size_t line = 0;  // 1-based; 0 when not tied to a place in a text
  size_t column = 0;

  // "msg at line 1 column 12", or the message alone without a place.
  std::string display() const;
  // Error("msg", line: 1, column: 12)
  std::string debug() const;
};

// Deeper nesting is refused: copying or printing a value recurses.
inline constexpr int kJsonMaxDepth = 128;

// Parses exactly one JSON value; only white space may follow it. Nesting
// deeper than kJsonMaxDepth is refused ("recursion limit exceeded"), and so
// is a second occurrence of any of `unique_keys` among the members of a
// top-level object ("duplicate field `name`"). The token of the text that a
// syntax error quotes is cut as log_cut cuts it.
Result<nlohmann::json, JsonError> read_json(std::string_view text,
                                            std::initializer_list<std::string_view> unique_keys = {});

// An error about the value as a whole, placed at its last character.
JsonError json_error_at_end(std::string_view text, std::string message);

// How an unexpected value is named in "invalid type" messages: null,
// boolean `true`, integer `-3`, floating point `2.5`, string "x", sequence,
// map. A string is quoted as log_quote quotes it (a long one is cut).
std::string json_unexpected(const nlohmann::json& v);
// "invalid type: <json_unexpected(v)>, expected <expected>"
std::string json_invalid_type(const nlohmann::json& v, std::string_view expected);
// The accepted names of an "unknown variant" message: `a`; `a` or `b`;
// one of `a`, `b`, `c`.
std::string json_one_of(std::span<const std::string_view> names);

}  // namespace q2
