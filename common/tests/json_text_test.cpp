/*
 * Checks the JSON helpers, and the base64 and UTF-8 helpers next to them, against exact expected
 * text. It formats doubles and floats, escapes strings and reads documents into nlohmann values.
 * It also covers the debug and display text of read errors, and how long peer tokens are cut
 * inside those messages. Further cases cover the nesting limit, the duplicate check on named
 * top-level fields and the wording used to describe unexpected values. Base64 is checked in both
 * alphabets, with and without padding, and with strict unpadded decoding. Each test is independent
 * and shares no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/base64.h"
#include "common/json_number.h"
#include "common/json_read.h"
#include "common/json_string.h"
#include "common/utf8.h"

namespace {

// Used for both signs of infinity; like NaN, each is expected to come out as "null", because JSON
// has no number for it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows pin where plain decimal gives way to exponent form: 1e-6 stays "0.000001" but 9.99e-7
// switches, and 1e20 is written in full while 1e21 switches. Whole values keep a ".0", exponents
// carry no "+" or leading zeros, and the digits are the shortest that read back to the same double
// (5e-324, not its long expansion).
TEST(JsonNumber, F64Forms) {
  struct Row {
    double v;
    const char* text;
  };
  const Row rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {30.0, "30.0"},
      {-30.0, "-30.0"},
      {0.000125, "0.000125"},
      {0.1, "0.1"},
      {1e-6, "0.000001"},
      {9.99e-7, "9.99e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e21"},
      {1.25e21, "1.25e21"},
      {-1e21, "-1e21"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  // The streamed text names the failing row, since the loop reports no index of its own.
  for (const auto& r : rows) EXPECT_EQ(q2::json_f64(r.v), r.text) << r.text;
}

// json_f32 picks the shortest digits that read back to the same float, so 29.97f prints "29.97";
// the last line passes the same float widened to double and gets the double's longer digits.
TEST(JsonNumber, F32UsesFloatDigits) {
  EXPECT_EQ(q2::json_f32(30.0f), "30.0");
  EXPECT_EQ(q2::json_f32(29.97f), "29.97");
  EXPECT_EQ(q2::json_f32(0.1f), "0.1");
  EXPECT_EQ(q2::json_f32(1e21f), "1e21");
  EXPECT_EQ(q2::json_f32(-0.0f), "-0.0");
  EXPECT_EQ(q2::json_f32(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(q2::json_f64(29.97f), "29.969999313354492");
}

TEST(JsonString, Escapes) {
  struct Row {
    std::string in;
    const char* out;
  };
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xce\xbcsec \xc3\xa9", "\"\xce\xbcsec \xc3\xa9\""},
  };
  for (const auto& r : rows) {
    // Starting from "x" checks that append_json_string appends after existing text rather than
    // replacing it.
    std::string out = "x";
    q2::append_json_string(out, r.in);
    EXPECT_EQ(out, std::string("x") + r.out);
  }
}

// Leading and trailing whitespace, including a final newline, is accepted around the single
// top-level value.
TEST(JsonRead, ValuesAndErrors) {
  auto ok = q2::read_json(" {\"a\":[1,2.5,\"x\",null,true]} \n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["a"][1], 2.5);

  struct Row {
    const char* text;
    const char* debug;
  };
  const Row rows[] = {
      {"",
       "Error(\"syntax error while parsing value - unexpected end of input; expected \\'[\\', \\'{\\', or a literal\", "
       "line: 1, column: 1)"},
      {"{}x",
       "Error(\"syntax error while parsing value - invalid literal; last read: \\'{}x\\'; expected end of input\", "
       "line: 1, column: 3)"},
      {"{\n \"a\": tru }",
       "Error(\"syntax error while parsing value - invalid literal; last read: \\'\\\"a\\\": tru \\'\", line: 2, "
       "column: 10)"},
  };
  for (const auto& r : rows) {
    auto got = q2::read_json(r.text);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().debug(), r.debug) << r.text;
  }
}

// nlohmann's message quotes the token it read last, which may be most of
// the text: the token is cut as q2::log_cut cuts it, nlohmann's own words
// around it stay.
TEST(JsonRead, LongPeerTokenIsCutInMessage) {
  // In the expected messages the token is shown as its first 1023 bytes (the opening quote plus
  // 1022 a's) and then the cut mark. In the number row 1024 bytes are shown, "1e" plus 1022 nines,
  // of the 5002-byte token.
  const std::string a(100000, 'a');
  const std::string control = "invalid string: control character U+0001 (SOH) must be escaped to \\u0001";
  struct Row {
    std::string text;
    std::string message;
  };
  const Row rows[] = {
      {"\"" + a + "\x01\"", "syntax error while parsing value - " + control + "; last read: '\"" +
                                std::string(1022, 'a') + "\u2026 (first 1023 of 100009 bytes)'"},
      {"{\"" + a + "\x01\": 1}", "syntax error while parsing object key - " + control + "; last read: '\"" +
                                     std::string(1022, 'a') +
                                     "\u2026 (first 1023 of 100009 bytes)'; expected string literal"},
      {"1e" + std::string(5000, '9'),
       "number overflow parsing '1e" + std::string(1022, '9') + "\u2026 (first 1024 of 5002 bytes)'"},
  };
  for (const auto& r : rows) {
    auto e = q2::read_json(r.text);
    ASSERT_FALSE(e.ok());
    ASSERT_LT(e.error().message.size(), 1300u);  // else the comparison would print the whole text
    EXPECT_EQ(e.error().message, r.message);
  }
}

// Exactly kJsonMaxDepth levels of brackets are accepted, and one more level is refused with a
// fixed message.
TEST(JsonRead, DepthAndDuplicateKeys) {
  std::string deep(q2::kJsonMaxDepth, '[');
  deep += std::string(q2::kJsonMaxDepth, ']');
  EXPECT_TRUE(q2::read_json(deep).ok());
  std::string deeper = "[" + deep + "]";
  auto e = q2::read_json(deeper);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "recursion limit exceeded");
  // A huge nesting is refused without building it.
  EXPECT_FALSE(q2::read_json(std::string(1000000, '[')).ok());

  // The second argument lists the top-level names that must not repeat, so "x" may repeat. Column
  // 31 is the closing brace, so the duplicate "name" is reported where the object ends, not at its
  // second key.
  auto dup = q2::read_json("{\"name\":1,\"x\":1,\"x\":2,\"name\":2}", {"name", "args"});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().debug(), "Error(\"duplicate field `name`\", line: 1, column: 31)");
  EXPECT_EQ(dup.error().display(), "duplicate field `name` at line 1 column 31");
  // Only top-level members count; nested ones may repeat.
  EXPECT_TRUE(q2::read_json("{\"args\":{\"name\":1,\"name\":2},\"name\":3}", {"name", "args"}).ok());
}

// A whole-valued double such as 3.0 is described as floating point `3`. Strings are quoted with
// escapes, including the apostrophe, and arrays and objects are named only by kind.
TEST(JsonRead, DescribesUnexpectedValues) {
  using nlohmann::json;
  struct Row {
    json v;
    const char* text;
  };
  const Row rows[] = {
      {json(nullptr), "null"},
      {json(true), "boolean `true`"},
      {json(-3), "integer `-3`"},
      {json(18446744073709551615ull), "integer `18446744073709551615`"},
      {json(2.5), "floating point `2.5`"},
      {json(3.0), "floating point `3`"},
      {json("it's \"3\"\n"), "string \"it\\'s \\\"3\\\"\\n\""},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& r : rows) EXPECT_EQ(q2::json_unexpected(r.v), r.text);
  EXPECT_EQ(q2::json_invalid_type(json(5), "string or map"), "invalid type: integer `5`, expected string or map");
  // A peer's long string is quoted as q2::log_quote quotes it.
  std::string c1, shown;
  for (int i = 0; i < 500'000; ++i) c1 += "\u0080";
  for (int i = 0; i < 170; ++i) shown += "\\u{80}";
  EXPECT_EQ(q2::json_invalid_type(json(c1), "f64"),
            "invalid type: string \"" + shown + "\"\u2026 (first 340 of 1000000 bytes), expected f64");
  // One name is shown bare, two are joined with "or", and three or more are listed after "one of".
  const std::string_view names[] = {"a", "b", "c"};
  EXPECT_EQ(q2::json_one_of(std::span(names, 3)), "one of `a`, `b`, `c`");
  EXPECT_EQ(q2::json_one_of(std::span(names, 2)), "`a` or `b`");
  EXPECT_EQ(q2::json_one_of(std::span(names, 1)), "`a`");
}

TEST(Base64, StandardVectorsAppendedAfterText) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(q2::base64_encode(plain, q2::Base64Alphabet::Standard, true), encoded);
    // The "data:" prefix checks that base64_append adds to existing text and keeps it.
    std::string out = "data:";
    q2::base64_append(out, plain, q2::Base64Alphabet::Standard, true);
    EXPECT_EQ(out, std::string("data:") + encoded);
  }
  // Unpadded output drops the trailing "=" that the padded "Zm9vYmE=" has.
  std::string unpadded = "x";
  q2::base64_append(unpadded, "fooba", q2::Base64Alphabet::UrlSafe, false);
  EXPECT_EQ(unpadded, "xZm9vYmE");
}

TEST(Base64, RoundTripAndStrictDecoding) {
  using q2::Base64Alphabet;
  // Every byte value from 0 to 255. substr(250 - n, n) then takes n bytes ending at byte 249, so n
  // from 0 to 6 covers every length modulo 3 with high bytes.
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  for (size_t n = 0; n < 7; ++n) {
    auto part = all.substr(250 - n, n);
    auto url = q2::base64_encode(part, Base64Alphabet::UrlSafe, false);
    EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(*q2::base64_decode_unpadded(url, Base64Alphabet::UrlSafe), part);
  }
  // These two bytes encode to the two symbols that differ between the alphabets: "+/" in the
  // standard one and "-_" in the URL-safe one.
  EXPECT_EQ(q2::base64_encode("\xfb\xff", Base64Alphabet::Standard, true), "+/8=");
  EXPECT_EQ(q2::base64_encode("\xfb\xff", Base64Alphabet::UrlSafe, false), "-_8");
  EXPECT_EQ(q2::base64_encode("{\"typ\":\"JWT\",\"alg\":\"HS256\"}", Base64Alphabet::UrlSafe, false),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9");

  struct Row {
    const char* text;
    const char* debug;
  };
  // InvalidByte gives the index and the byte's decimal value, so '+' at index 2 is 43. A padding
  // '=' is refused by the unpadded decoder, and five symbols cannot be a valid length. In "-_9",
  // '9' has value 61, whose low two bits are set and would be lost in a two-byte group; '8' (value
  // 60) decodes.
  const Row rows[] = {
      {"ab+d", "InvalidByte(2, 43)"},      {"-_8=", "InvalidByte(3, 61)"}, {"abcde", "InvalidLength"},
      {"-_9", "InvalidLastSymbol(2, 57)"}, {"ab d", "InvalidByte(2, 32)"},
  };
  for (const auto& r : rows) {
    auto got = q2::base64_decode_unpadded(r.text, Base64Alphabet::UrlSafe);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().debug(), r.debug) << r.text;
  }
}

// The result is the offset of the first byte that starts an invalid or truncated sequence, or
// nullopt when all bytes are valid.
TEST(Utf8, FindsFirstInvalidByte) {
  EXPECT_EQ(q2::utf8_invalid_at("ab\xce\xbc"), std::nullopt);
  EXPECT_EQ(q2::utf8_invalid_at("ab\xce"), 2u);
  EXPECT_EQ(q2::utf8_invalid_at("a\xc0\x80"), 1u);         // overlong
  EXPECT_EQ(q2::utf8_invalid_at("a\xed\xa0\x80"), 1u);     // surrogate
  EXPECT_EQ(q2::utf8_invalid_at("\xf4\x90\x80\x80"), 0u);  // above U+10FFFF
}

}  // namespace
