#pragma once
// One camera command, from the browser ("to_camera", JSON) or built by the
// tracker. Each variant is a small struct inside CamArg:
//   CamArg c = CamArg::SetGain{3.0};
//   std::visit(overloaded{...}, c.v);
#include <fmt/format.h>

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "camera/features.h"
#include "common/result.h"
#include "wire/recording_fps.h"

namespace wire {

// Why a JSON value is not a camera command; the text is the whole message
// (no position): "invalid type: null, expected string or map".
struct CamArgError {
  std::string message;
  const std::string& display() const { return message; }
};

struct CamArg {
  struct SetExposureTime {
    double value;
    bool operator==(const SetExposureTime&) const = default;
  };
  struct SetExposureAuto {
    camera::AutoMode value;
    bool operator==(const SetExposureAuto&) const = default;
  };
  struct SetGain {
    double value;
    bool operator==(const SetGain&) const = default;
  };
  struct SetGainAuto {
    camera::AutoMode value;
    bool operator==(const SetGainAuto&) const = default;
  };
  struct SetIsRecording {
    bool value;
    bool operator==(const SetIsRecording&) const = default;
  };
  struct CamArgSetIsTracking {
    bool value;
    bool operator==(const CamArgSetIsTracking&) const = default;
  };
  struct SetIsSavingTracking {
    bool value;
    bool operator==(const SetIsSavingTracking&) const = default;
  };
  struct CamArgSetExpConfig {
    std::string value;
    bool operator==(const CamArgSetExpConfig&) const = default;
  };
  struct SetFormatStr {
    std::string value;
    bool operator==(const SetFormatStr&) const = default;
  };
  struct SetRecordingFps {
    RecordingFps value;
    bool operator==(const SetRecordingFps&) const = default;
  };
  struct SetTriggerMode {
    camera::TriggerMode value;
    bool operator==(const SetTriggerMode&) const = default;
  };
  struct SetTriggerSelector {
    camera::TriggerSelector value;
    bool operator==(const SetTriggerSelector&) const = default;
  };
  struct DoQuit {
    bool operator==(const DoQuit&) const = default;
  };

  // In discriminant order.
  using Variant = std::variant<SetExposureTime, SetExposureAuto, SetGain, SetGainAuto, SetIsRecording,
                               CamArgSetIsTracking, SetIsSavingTracking, CamArgSetExpConfig, SetFormatStr,
                               SetRecordingFps, SetTriggerMode, SetTriggerSelector, DoQuit>;
  Variant v;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&(!std::is_same_v<std::decay_t<T>, CamArg>)CamArg(T&& x)
      : v(std::forward<T>(x)) {}

  // Decodes the browser's JSON form: "DoQuit", {"SetGain": 3.0}, ... An
  // error names an unknown variant as q2::log_cut cuts it.
  static q2::Result<CamArg, CamArgError> deserialize(nlohmann::json value);

  // The variant name ("SetGain", "CamArgSetIsTracking").
  std::string_view name() const;
  // Debug text for log lines: SetGain(3), SetFormatStr("a\nb"), DoQuit; a
  // text payload is quoted as q2::log_quote quotes it (a long one is cut).
  void fmt(std::string& out) const;
  std::string debug() const;

  bool operator==(const CamArg&) const = default;
};

// The payload of SetExposureAuto / SetGainAuto: "Once" or {"Once": null}.
q2::Result<camera::AutoMode, CamArgError> deserialize_auto_mode(nlohmann::json value);

}  // namespace wire

template <>
struct fmt::formatter<wire::CamArg> : fmt::formatter<std::string_view> {
  auto format(const wire::CamArg& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(c.debug(), ctx);
  }
};
