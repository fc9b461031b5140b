/*
 * Checks the text helpers against tables of inputs and expected outputs: plain decimal text (no
 * exponent) of doubles and floats, quoted debug text of strings and optionals, integer parsing
 * with its error kinds and messages, and the conversion of one error type into a wider one inside
 * q2 results. Each table loop streams the row's text after the expectation, so a failing row names
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/debug_text.h"
#include "common/float_format.h"
#include "common/int_parse.h"

namespace {

TEST(ShortestF64, Table) {
  struct Row {
    double v;
    const char* text;
  };
  const Row rows[] = {
      {3.0, "3"},
      {-3.0, "-3"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {30.5, "30.5"},
      {1e23, "100000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {3.5900000000000003, "3.5900000000000003"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& r : rows) EXPECT_EQ(q2::shortest_f64(r.v), r.text) << r.text;
}

TEST(ShortestF32, UsesFloatDigits) {
  EXPECT_EQ(q2::shortest_f32(0.01f), "0.01");
  // A float widened to double keeps its binary value, so shortest_f64 prints the digits of the
  // double nearest 0.01f, while shortest_f32 prints the float's own shorter digits.
  EXPECT_EQ(q2::shortest_f64(0.01f), "0.009999999776482582");
  // The exact value of 1e20f is 100000002004087734272, but 17 significant digits tell its double
  // apart, so the rest of the integer part is written as zeros.
  EXPECT_EQ(q2::shortest_f64(1e20f), "100000002004087730000");
}

TEST(DebugStr, Escapes) {
  struct Row {
    std::string in;
    const char* out;
  };
  const Row rows[] = {
      {"abc", "\"abc\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"l1\nl2\t\r", "\"l1\\nl2\\t\\r\""},
      {std::string("z\0z", 3), "\"z\\u{0}z\""},
      {"it's", "\"it\\'s\""},
      {"\x1b[", "\"\\u{1b}[\""},
      {"\xce\xbcsec", "\"\xce\xbcsec\""},
      {"\xff", "\"\\xff\""},
  };
  for (const auto& r : rows) EXPECT_EQ(q2::debug_str(r.in), r.out);
  EXPECT_EQ(q2::debug_option(std::optional<std::string>()), "None");
  EXPECT_EQ(q2::debug_option(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(q2::escape_for_log("a\nb\x07"), "a\\nb\\u{7}");
}

TEST(ParseInt, Table) {
  using q2::IntErrorKind;
  struct Row {
    const char* in;
    bool ok;
    long long value;
    IntErrorKind kind;
  };
  // Parsed as int32_t. A leading + or - is accepted, but a sign alone and leading or inner spaces
  // are invalid digits. One past either end of the range gives the overflow kind of that side.
  const Row rows[] = {
      {"0", true, 0, {}},
      {"42", true, 42, {}},
      {"+7", true, 7, {}},
      {"-7", true, -7, {}},
      {"", false, 0, IntErrorKind::Empty},
      {"-", false, 0, IntErrorKind::InvalidDigit},
      {"4 2", false, 0, IntErrorKind::InvalidDigit},
      {" 1", false, 0, IntErrorKind::InvalidDigit},
      {"2147483647", true, 2147483647, {}},
      {"2147483648", false, 0, IntErrorKind::PosOverflow},
      {"-2147483648", true, -2147483648LL, {}},
      {"-2147483649", false, 0, IntErrorKind::NegOverflow},
  };
  for (const auto& r : rows) {
    auto got = q2::parse_int<int32_t>(r.in);
    // ASSERT rather than EXPECT: if ok() differs from the row, the next lines would read the value
    // of an error or the error of a value.
    ASSERT_EQ(got.ok(), r.ok) << r.in;
    if (r.ok)
      EXPECT_EQ(*got, r.value) << r.in;
    else
      EXPECT_EQ(got.error().kind, r.kind) << r.in;
  }
  // For an unsigned type a leading minus is an invalid digit, not an overflow.
  EXPECT_EQ(q2::parse_int<uint8_t>("-1").error().kind, IntErrorKind::InvalidDigit);
  EXPECT_EQ(q2::parse_int<uint8_t>("256").error().kind, IntErrorKind::PosOverflow);
  EXPECT_EQ(q2::parse_int<uint8_t>("255").value(), 255);
  EXPECT_EQ(q2::parse_int<int>("x").error().display(), "invalid digit found in string");
  EXPECT_EQ(q2::parse_int<int>("").error().display(), "cannot parse integer from empty string");
  EXPECT_EQ(q2::parse_int<int>("x").error().debug(), "ParseIntError { kind: InvalidDigit }");
}

}  // namespace

#include "common/result.h"

namespace {

struct NarrowError {
  int code;
};
// Its implicit constructor from NarrowError, which multiplies the code by 10, is what lets a
// NarrowError result convert to a WideError one.
struct WideError {
  WideError(NarrowError n) : code(n.code * 10) {}
  int code;
};

q2::Status<NarrowError> fails() { return q2::Err(NarrowError{4}); }
// Returns a Status<NarrowError> where a Status<WideError> is expected, so the code 4 arrives as
// 40.
q2::Status<WideError> forwards() { return fails(); }

TEST(Result, ConvertsErrorTypes) {
  auto r = forwards();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 40);
  // Converting a successful result keeps its value 5; only the error type changes.
  q2::Result<int, WideError> ok = q2::Result<int, NarrowError>(5);
  EXPECT_EQ(*ok, 5);
}

}  // namespace
