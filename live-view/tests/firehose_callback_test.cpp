/*
 * Checks decode_firehose_callback_inner against JSON it must accept and JSON it must refuse with
 * an exact message. Input may be an object or a four-element array in field order. Expected values
 * are built from parsed timestamps, so equal instants compare equal whatever their text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "live-view/firehose_callback.h"
#include "live-view/timestamp_text.h"

namespace {

using live_view::decode_firehose_callback_inner;
using live_view::FirehoseCallbackInner;
using nlohmann::json;

FirehoseCallbackInner inner(uint64_t ck, uint64_t fno, const char* ts, std::optional<std::string> name) {
  // Dereferences the parse result, so each ts given here must be valid RFC 3339.
  return {ck, fno, *live_view::parse_rfc3339(ts), std::move(name)};
}

TEST(FirehoseCallbackInner, Accepted) {
  // Cases cover any field order, the largest u64 ck, an unknown field ignored while an absent name
  // gives nullopt, a +02:00 offset equal to the same UTC instant, and the array form with a name
  // or null, where .5 equals .500.
  struct Case {
    const char* args;
    FirehoseCallbackInner want;
  } cases[] = {
      {R"({"ck":3,"fno":17,"ts":"2021-03-04T05:06:07.123Z","name":"cam1"})",
       inner(3, 17, "2021-03-04T05:06:07.123Z", "cam1")},
      {R"({"name":null,"ts":"2021-03-04T05:06:07Z","fno":0,"ck":18446744073709551615})",
       inner(18446744073709551615u, 0, "2021-03-04T05:06:07Z", std::nullopt)},
      {R"({"ck":1,"fno":2,"ts":"2021-03-04T07:06:07+02:00","extra":[1,2]})",
       inner(1, 2, "2021-03-04T05:06:07Z", std::nullopt)},
      {R"([1,2,"2021-03-04T05:06:07.5Z","x"])", inner(1, 2, "2021-03-04T05:06:07.500Z", "x")},
      {R"([1,2,"2021-03-04T05:06:07.5Z",null])", inner(1, 2, "2021-03-04T05:06:07.500Z", std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = decode_firehose_callback_inner(json::parse(c.args));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(FirehoseCallbackInner, Refused) {
  // Refusals cover missing fields, top-level values that are not objects, arrays of 3 and 5
  // elements, negative, fractional or string numbers, a non-string or unparsable ts whose parser
  // message passes through, and a non-string name.
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {R"({"ck":1,"fno":2})", "missing field `ts`"},
      {R"({"fno":2,"ts":"2021-03-04T05:06:07Z"})", "missing field `ck`"},
      {"5", "invalid type: integer `5`, expected struct FirehoseCallbackInner"},
      {"null", "invalid type: null, expected struct FirehoseCallbackInner"},
      {R"("x")", "invalid type: string \"x\", expected struct FirehoseCallbackInner"},
      {R"([1,2,"2021-03-04T05:06:07Z"])", "invalid length 3, expected struct FirehoseCallbackInner with 4 elements"},
      {R"([1,2,"2021-03-04T05:06:07Z",null,5])", "invalid length 5, expected fewer elements in array"},
      {R"({"ck":-1,"fno":2,"ts":"2021-03-04T05:06:07Z"})", "invalid value: integer `-1`, expected u64"},
      {R"({"ck":1.5,"fno":2,"ts":"2021-03-04T05:06:07Z"})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"ck":1,"fno":"2","ts":"2021-03-04T05:06:07Z"})", "invalid type: string \"2\", expected u64"},
      {R"({"ck":1,"fno":2,"ts":17})", "invalid type: integer `17`, expected an RFC 3339 date and time"},
      {R"({"ck":1,"fno":2,"ts":"yesterday"})", "input contains invalid characters"},
      {R"({"ck":1,"fno":2,"ts":"2021-03-04T05:06:07Z","name":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = decode_firehose_callback_inner(json::parse(c.args));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.message);
  }
}

}  // namespace
