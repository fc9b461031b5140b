#pragma once
// YAML scalar rules and a small block-style writer, shared by the readers and
// writers of the project's YAML files (tracker configuration, camera info).
//
// The writer exists because a general emitter cannot give the exact texts the
// files need: "---" first, no line feed after the last line, floats in their
// shortest digits without exponent.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace q2::yaml {

// What a plain (unquoted, untagged) scalar stands for:
// "~", "null" and the empty text (nothing written) are null; "true" and "false" booleans; a decimal integer
// with an optional sign, or digits after "0x" (hex) or "0o" (octal), that fits
// in 64 signed bits is an integer; any other text that reads as a floating
// value (1.5, 2e3, .5, inf, NaN, .inf, ...) is a float; the rest is text.
struct PlainScalar {
  enum class Kind { Null, Bool, Int, Float, Text };
  Kind kind = Kind::Text;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
};
PlainScalar resolve_plain(std::string_view text);

// A string as a YAML scalar: as it is when no reader could take it for
// anything else, otherwise between double quotes with backslash escapes.
std::string string_scalar(std::string_view text);

// A floating value as a YAML scalar: shortest round-trip digits, no exponent,
// no point when whole; -0 as "0"; "NaN", "inf", "-inf".
std::string float_scalar(double v);

inline const char* bool_scalar(bool b) { return b ? "true" : "false"; }

// Builds a block-style document line by line, two blanks per level. The text
// starts with "---"; lines are joined by one line feed with none at the end.
// Keys and values are written as given: pass values through the *_scalar
// helpers above (or decimal integer texts).
class BlockWriter {
 public:
  BlockWriter() : out_("---") {}

  // "key: value" at the given nesting level.
  void entry(int level, std::string_view key, std::string_view value);
  // "key:" alone, opening a nested mapping or sequence on the next lines.
  void open(int level, std::string_view key);
  // "- value", a sequence item at the given level.
  void item(int level, std::string_view value);

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }

 private:
  void line(int level);
  std::string out_;
};

}  // namespace q2::yaml
