/*
 * Checks the YAML text helpers: which kind a plain scalar resolves to and its value, when a string
 * must be double-quoted so that a reader takes it back as the same string, how floats are written,
 * and how BlockWriter indents nested keys and list items. Each table row checks only the value
 * field that belongs to its kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/yaml_text.h"

namespace {

using q2::yaml::PlainScalar;
using Kind = PlainScalar::Kind;

TEST(YamlResolvePlain, Table) {
  struct Row {
    const char* text;
    Kind kind;
    long long i;
    double f;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Only lowercase null and ~ are null, and only true and false are booleans; Null, True, yes and
  // on stay text. Hex and octal need 0x or 0o, at least one digit and no sign, and must fit a
  // signed 64-bit value. A decimal one past that limit becomes a float instead of text. The empty
  // string is null, and a trailing space makes text.
  const Row rows[] = {
      {"~", Kind::Null, 0, 0},
      {"null", Kind::Null, 0, 0},
      {"Null", Kind::Text, 0, 0},
      {"NULL", Kind::Text, 0, 0},
      {"true", Kind::Bool, 1, 0},
      {"false", Kind::Bool, 0, 0},
      {"True", Kind::Text, 0, 0},
      {"yes", Kind::Text, 0, 0},
      {"on", Kind::Text, 0, 0},
      {"0", Kind::Int, 0, 0},
      {"-7", Kind::Int, -7, 0},
      {"+7", Kind::Int, 7, 0},
      {"0x1F", Kind::Int, 31, 0},
      {"0o17", Kind::Int, 15, 0},
      {"0o18", Kind::Text, 0, 0},
      {"0x", Kind::Text, 0, 0},
      {"-0x10", Kind::Text, 0, 0},
      {"9223372036854775807", Kind::Int, 9223372036854775807LL, 0},
      {"0x7fffffffffffffff", Kind::Int, 9223372036854775807LL, 0},
      {"0x8000000000000000", Kind::Text, 0, 0},
      {"9223372036854775808", Kind::Float, 0, 9223372036854775808.0},
      {"1.5", Kind::Float, 0, 1.5},
      {"2e3", Kind::Float, 0, 2000},
      {"-.5", Kind::Float, 0, -0.5},
      {"1.", Kind::Float, 0, 1},
      {"1e400", Kind::Float, 0, inf},
      {"-1e400", Kind::Float, 0, -inf},
      {"1e-400", Kind::Float, 0, 0},
      {"inf", Kind::Float, 0, inf},
      {"-Infinity", Kind::Float, 0, -inf},
      {".inf", Kind::Float, 0, inf},
      {"-.INF", Kind::Float, 0, -inf},
      {".", Kind::Text, 0, 0},
      {"e5", Kind::Text, 0, 0},
      {"1e", Kind::Text, 0, 0},
      {"1.5x", Kind::Text, 0, 0},
      {"", Kind::Null, 0, 0},
      {"1 ", Kind::Text, 0, 0},
      {"DetectDark", Kind::Text, 0, 0},
  };
  for (const auto& r : rows) {
    auto s = q2::yaml::resolve_plain(r.text);
    ASSERT_EQ(s.kind, r.kind) << r.text;
    // The i column holds the integer for Int rows and the boolean for Bool rows. Null and Text
    // rows check only the kind.
    if (r.kind == Kind::Int) {
      EXPECT_EQ(s.integer, r.i) << r.text;
    } else if (r.kind == Kind::Bool) {
      EXPECT_EQ(s.boolean, r.i != 0) << r.text;
    } else if (r.kind == Kind::Float) {
      EXPECT_EQ(s.real, r.f) << r.text;
    }
  }
  // NaN never compares equal, so it cannot be a table row and is checked with isnan instead.
  EXPECT_TRUE(std::isnan(q2::yaml::resolve_plain("NaN").real));
  EXPECT_TRUE(std::isnan(q2::yaml::resolve_plain(".nan").real));
  EXPECT_EQ(q2::yaml::resolve_plain(".nan").kind, Kind::Float);
}

TEST(YamlStringScalar, QuotesWhatAReaderCouldMisread) {
  struct Row {
    std::string in;
    const char* out;
  };
  const Row rows[] = {
      {"plumb_bob", "plumb_bob"},
      {"cam_a", "cam_a"},
      {"", "\"\""},
      {"1.5", "\"1.5\""},
      {"42", "\"42\""},
      {"0x1F", "\"0x1F\""},
      {"inf", "\"inf\""},
      {"NaN", "\"NaN\""},
      {"yes", "\"yes\""},
      {"Off", "\"Off\""},
      {"~", "\"~\""},
      {"Null", "\"Null\""},
      {" a", "\" a\""},
      {"a ", "\"a \""},
      {".x", "\".x\""},
      {"a-b", "\"a-b\""},
      {"a:b", "\"a:b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\nb", "\"a\\nb\""},
      {"\t", "\"\\t\""},
      {"\r\x0c", "\"\\r\\f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"a\x1f", "\"a\\u001f\""},
      {"a\x07", "a\x07"},
      {"a\x1b", "a\x1b"},
      {"a\x7f", "a\x7f"},
      {"a\x7f:", "\"a\\u007f:\""},
      {"a\x08-", "\"a\\b-\""},
      {"x y", "x y"},
      {"\xce\xbc", "\xce\xbc"},
  };
  for (const auto& r : rows) EXPECT_EQ(q2::yaml::string_scalar(r.in), r.out) << r.in;
}

TEST(YamlFloatScalar, ShortestDigits) {
  EXPECT_EQ(q2::yaml::float_scalar(500.0), "500");
  // Unlike shortest_f64, negative zero is written as 0.
  EXPECT_EQ(q2::yaml::float_scalar(-0.0), "0");
  EXPECT_EQ(q2::yaml::float_scalar(-0.25), "-0.25");
  EXPECT_EQ(q2::yaml::float_scalar(1.0e-7), "0.0000001");
  // A float argument is widened first, so the double's digits of 0.01f appear.
  EXPECT_EQ(q2::yaml::float_scalar(0.01f), "0.009999999776482582");
  EXPECT_EQ(q2::yaml::float_scalar(std::nan("")), "NaN");
  EXPECT_EQ(q2::yaml::float_scalar(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(YamlBlockWriter, LaysOutNestedBlocks) {
  // The first argument of each call is the nesting level, two spaces per level. open writes a key
  // with a colon and nothing after it, and item writes a "- " entry. The text starts with --- and
  // its last line has no newline.
  q2::yaml::BlockWriter w;
  w.entry(0, "image_width", "640");
  w.open(0, "camera_matrix");
  w.entry(1, "rows", "1");
  w.open(1, "data");
  w.item(2, "-0.25");
  w.open(0, "distortion_coefficients");
  w.entry(1, "data", "[]");
  EXPECT_EQ(std::move(w).text(),
            "---\nimage_width: 640\ncamera_matrix:\n  rows: 1\n  data:\n    - -0.25\n"
            "distortion_coefficients:\n  data: []");
}

}  // namespace
