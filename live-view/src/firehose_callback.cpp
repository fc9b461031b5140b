/*
 * Decodes a browser's acknowledgement arguments into FirehoseCallbackInner, from either an object
 * keyed by field name or an array of four values. Both shapes go through from_values, which reads
 * ck, fno, ts and name in that order and stops at the first failure, so an error always concerns
 * the earliest bad field. The error texts are built here and carry no position.
 */
#include "live-view/firehose_callback.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "live-view/timestamp_text.h"

namespace live_view {
namespace {

using nlohmann::json;

constexpr std::string_view kExpected = "struct FirehoseCallbackInner";
constexpr std::array<std::string_view, 4> kFields = {"ck", "fno", "ts", "name"};

q2::JsonError error(std::string message) { return q2::JsonError{std::move(message)}; }

q2::Result<uint64_t, q2::JsonError> read_u64(const json& v) {
  // A negative integer is a number of the right kind but out of range, so it is reported as an
  // invalid value rather than an invalid type.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return q2::Err(error("invalid value: " + q2::json_unexpected(v) + ", expected u64"));
  return q2::Err(error(q2::json_invalid_type(v, "u64")));
}

q2::Result<camera::Timestamp, q2::JsonError> read_ts(const json& v) {
  if (!v.is_string()) return q2::Err(error(q2::json_invalid_type(v, "an RFC 3339 date and time")));
  // The parser's own message, such as "trailing input", becomes the JSON error text unchanged.
  auto t = parse_rfc3339(v.get_ref<const std::string&>());
  if (!t.ok()) return q2::Err(error(std::move(t).error()));
  return *t;
}

q2::Result<std::optional<std::string>, q2::JsonError> read_name(const json& v) {
  // A null name and an absent name both leave the name empty.
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.get<std::string>());
  return q2::Err(error(q2::json_invalid_type(v, "a string")));
}

// The four values in field order; `name` may be absent (nullptr).
q2::Result<FirehoseCallbackInner, q2::JsonError> from_values(const json& ck, const json& fno, const json& ts,
                                                             const json* name) {
  FirehoseCallbackInner out;
  Q2_TRY(out.ck, read_u64(ck));
  Q2_TRY(out.fno, read_u64(fno));
  Q2_TRY(out.ts, read_ts(ts));
  if (name) {
    Q2_TRY(out.name, read_name(*name));
  }
  return out;
}

}  // namespace

q2::Result<FirehoseCallbackInner, q2::JsonError> decode_firehose_callback_inner(const json& args) {
  if (args.is_object()) {
    // Each slot points into args at the field with the same index in kFields, or stays null when
    // that field is absent.
    std::array<const json*, 4> found{};
    for (size_t i = 0; i < kFields.size(); ++i) {
      auto it = args.find(kFields[i]);
      if (it != args.end()) found[i] = &*it;
    }
    // Only ck, fno and ts are required; a missing name leaves slot 3 null, and from_values then
    // skips it.
    for (size_t i = 0; i < 3; ++i)
      if (!found[i]) return q2::Err(error("missing field `" + std::string(kFields[i]) + "`"));
    return from_values(*found[0], *found[1], *found[2], found[3]);
  }
  if (args.is_array()) {
    // In the array form the name slot must be present, though it may be null; for example, three
    // elements give "invalid length 3, expected struct FirehoseCallbackInner with 4 elements".
    if (args.size() < 4)
      return q2::Err(error("invalid length " + std::to_string(args.size()) + ", expected " + std::string(kExpected) +
                           " with 4 elements"));
    if (args.size() > 4)
      return q2::Err(error("invalid length " + std::to_string(args.size()) + ", expected fewer elements in array"));
    return from_values(args[0], args[1], args[2], &args[3]);
  }
  // Any value that is neither an object nor an array, such as a number or a string, ends up here.
  return q2::Err(error(q2::json_invalid_type(args, kExpected)));
}

}  // namespace live_view
