#include "wire/cam_arg.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <span>

#include "common/float_format.h"
#include "common/json_read.h"
#include "common/log_quote.h"

namespace wire {
namespace {

using nlohmann::json;
using q2::Err;

constexpr std::array<std::string_view, 13> kCamArgNames = {
    "SetExposureTime",
    "SetExposureAuto",
    "SetGain",
    "SetGainAuto",
    "SetIsRecording",
    "CamArgSetIsTracking",
    "SetIsSavingTracking",
    "CamArgSetExpConfig",
    "SetFormatStr",
    "SetRecordingFps",
    "SetTriggerMode",
    "SetTriggerSelector",
    "DoQuit",
};
static_assert(kCamArgNames.size() == std::variant_size_v<CamArg::Variant>);

// The names of a camera-feature enumeration, from its own name().
template <class E, size_t N>
std::array<std::string_view, N> names_of() {
  std::array<std::string_view, N> a;
  for (size_t i = 0; i < N; ++i) a[i] = camera::name(static_cast<E>(i));
  return a;
}
const auto kAutoModeNames = names_of<camera::AutoMode, 3>();
const auto kTriggerModeNames = names_of<camera::TriggerMode, 2>();
const auto kTriggerSelectorNames = names_of<camera::TriggerSelector, 3>();

CamArgError error(std::string m) { return CamArgError{std::move(m)}; }

// An enumeration value in JSON: "Name", or {"Name": payload}.
struct Tagged {
  size_t index;
  std::optional<json> payload;  // absent for the string form
};

q2::Result<Tagged, CamArgError> tagged(json v, std::span<const std::string_view> names) {
  std::string name;
  std::optional<json> payload;
  if (v.is_string()) {
    name = std::move(v.get_ref<std::string&>());
  } else if (v.is_object()) {
    if (v.size() != 1) return Err(error("invalid value: map, expected map with a single key"));
    auto it = v.begin();
    name = it.key();
    payload = std::move(it.value());
  } else {
    return Err(error(q2::json_invalid_type(v, "string or map")));
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return Tagged{i, std::move(payload)};
  return Err(error("unknown variant `" + q2::log_cut(name) + "`, expected " + q2::json_one_of(names)));
}

// A variant without payload accepts none or null.
q2::Result<q2::Unit, CamArgError> unit_payload(const std::optional<json>& payload) {
  if (payload && !payload->is_null()) return Err(error(q2::json_invalid_type(*payload, "unit")));
  return q2::Unit{};
}

template <class E>
q2::Result<E, CamArgError> unit_enum(json v, std::span<const std::string_view> names) {
  Q2_TRY(auto t, tagged(std::move(v), names));
  Q2_TRY_VOID(unit_payload(t.payload));
  return static_cast<E>(t.index);
}

q2::Result<double, CamArgError> f64(const json& p) {
  if (!p.is_number()) return Err(error(q2::json_invalid_type(p, "f64")));
  return p.get<double>();  // integers round to the nearest double
}

q2::Result<bool, CamArgError> boolean(const json& p) {
  if (!p.is_boolean()) return Err(error(q2::json_invalid_type(p, "a boolean")));
  return p.get<bool>();
}

q2::Result<std::string, CamArgError> text(json& p) {
  if (!p.is_string()) return Err(error(q2::json_invalid_type(p, "a string")));
  return std::move(p.get_ref<std::string&>());
}

template <class Variant, class T>
q2::Result<CamArg, CamArgError> wrap(q2::Result<T, CamArgError> r) {
  if (!r.ok()) return Err(std::move(r).error());
  return CamArg(Variant{std::move(r).value()});
}

}  // namespace

q2::Result<camera::AutoMode, CamArgError> deserialize_auto_mode(json value) {
  return unit_enum<camera::AutoMode>(std::move(value), kAutoModeNames);
}

q2::Result<CamArg, CamArgError> CamArg::deserialize(json value) {
  Q2_TRY(auto t, tagged(std::move(value), kCamArgNames));
  if (t.index == 12) {
    Q2_TRY_VOID(unit_payload(t.payload));
    return CamArg(DoQuit{});
  }
  if (!t.payload) return Err(error("invalid type: unit variant, expected newtype variant"));
  json& p = *t.payload;
  switch (t.index) {
    case 0:
      return wrap<SetExposureTime>(f64(p));
    case 1:
      return wrap<SetExposureAuto>(deserialize_auto_mode(std::move(p)));
    case 2:
      return wrap<SetGain>(f64(p));
    case 3:
      return wrap<SetGainAuto>(deserialize_auto_mode(std::move(p)));
    case 4:
      return wrap<SetIsRecording>(boolean(p));
    case 5:
      return wrap<CamArgSetIsTracking>(boolean(p));
    case 6:
      return wrap<SetIsSavingTracking>(boolean(p));
    case 7:
      return wrap<CamArgSetExpConfig>(text(p));
    case 8:
      return wrap<SetFormatStr>(text(p));
    case 9:
      return wrap<SetRecordingFps>(unit_enum<RecordingFps>(std::move(p), kRecordingFpsNames));
    case 10:
      return wrap<SetTriggerMode>(unit_enum<camera::TriggerMode>(std::move(p), kTriggerModeNames));
    default:
      return wrap<SetTriggerSelector>(unit_enum<camera::TriggerSelector>(std::move(p), kTriggerSelectorNames));
  }
}

std::string_view CamArg::name() const { return kCamArgNames[v.index()]; }

void CamArg::fmt(std::string& out) const {
  out += name();
  if (std::holds_alternative<DoQuit>(v)) return;
  out += '(';
  std::visit(
      [&out](const auto& a) {
        using P = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<P, DoQuit>) {
        } else if constexpr (std::is_same_v<decltype(a.value), double>) {
          out += q2::shortest_f64(a.value);
        } else if constexpr (std::is_same_v<decltype(a.value), bool>) {
          out += a.value ? "true" : "false";
        } else if constexpr (std::is_same_v<decltype(a.value), std::string>) {
          out += q2::log_quote(a.value);
        } else {
          using wire::name;
          using camera::name;
          out += name(a.value);
        }
      },
      v);
  out += ')';
}

std::string CamArg::debug() const {
  std::string s;
  fmt(s);
  return s;
}

}  // namespace wire
