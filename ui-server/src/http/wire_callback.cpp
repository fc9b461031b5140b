/*
 * Parses a callback request body into WireCallbackData. The body may be an object with `name` and
 * `args` or a two-element array `[name, args]`. Any other shape, and any missing, mistyped or
 * extra piece, becomes a JsonError.
 */
#include "common/json_read.h"
#include "ui-server/callback.h"

namespace ui_server {

q2::Result<WireCallbackData, q2::JsonError> parse_wire_callback(std::string_view body) {
  using q2::Err;
  Q2_TRY(nlohmann::json v, q2::read_json(body, {"name", "args"}));
  // Every error is positioned at the end of the body, not at the offending value.
  auto fail = [&](std::string message) { return Err(q2::json_error_at_end(body, std::move(message))); };
  nlohmann::json* name = nullptr;
  nlohmann::json* args = nullptr;
  if (v.is_object()) {
    auto n = v.find("name");
    auto a = v.find("args");
    if (n != v.end()) name = &*n;
    if (a != v.end()) args = &*a;
    // The type of `name` is checked before the missing-field checks, so `{"name":1}` reports the
    // bad type rather than the absent `args`.
    if (name && !name->is_string()) return fail(q2::json_invalid_type(*name, "a string"));
    if (!name) return fail("missing field `name`");
    if (!args) return fail("missing field `args`");
  } else if (v.is_array()) {
    // Too few elements is reported before the first element's type, and too many only after it.
    if (v.size() < 2)
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct WireCallbackData with 2 elements");
    if (!v[0].is_string()) return fail(q2::json_invalid_type(v[0], "a string"));
    if (v.size() > 2) return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    name = &v[0];
    args = &v[1];
  } else {
    return fail(q2::json_invalid_type(v, "struct WireCallbackData"));
  }
  // `v` is local, so the name string and the args value can be moved out of the parsed tree.
  return WireCallbackData{std::move(name->get_ref<std::string&>()), std::move(*args)};
}

}  // namespace ui_server
