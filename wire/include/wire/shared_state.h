#pragma once
// The record every browser sees, and its JSON text (written, never read).
// Equality is field by field: floats numerically (0.0 == -0.0, NaN never
// equal), so a commit that changes nothing is not broadcast.
//
// The texts that can be long (file-name template, camera name, the
// tracker-configuration texts) are q2::SharedText: the record is copied at
// every commit and once for each listener, and a copy then only counts
// references. Setting one of them allocates once.
#include <cstdint>
#include <optional>
#include <string>

#include "camera/features.h"
#include "common/shared_text.h"
#include "wire/recording_fps.h"

namespace wire {

struct RangedValue {
  std::string name;  // label shown with the value
  std::string unit;
  double current = 0.0;
  double min = 0.0;
  double max = 0.0;

  // {"name":"gain","unit":"dB",...} and {"name":"exposure time","unit":"μsec",...}
  static RangedValue gain(double current, double min, double max);
  static RangedValue exposure_time(double current, double min, double max);

  // Appends {"name":..,"unit":..,"current":..,"min":..,"max":..}.
  void serialize(std::string& out) const;
  bool operator==(const RangedValue&) const = default;
};

// The tracker-configuration text last submitted, and why it was refused.
struct ExpConfigSubmission {
  q2::SharedText buf;
  std::optional<q2::SharedText> error_message;  // absent when the text was accepted

  void serialize(std::string& out) const;
  bool operator==(const ExpConfigSubmission&) const = default;
};

struct SharedState {
  bool is_recording = false;
  q2::SharedText format_str;
  q2::SharedText camera_name;
  std::optional<q2::SharedText> recording_filename;  // never set
  RecordingFps recording_framerate = RecordingFps::Fps20;
  camera::AutoMode gain_auto = camera::AutoMode::Off;
  RangedValue gain;
  camera::AutoMode exposure_auto = camera::AutoMode::Off;
  RangedValue exposure_time;
  camera::TriggerMode trigger_mode = camera::TriggerMode::Off;
  camera::TriggerSelector trigger_selector = camera::TriggerSelector::AcquisitionStart;
  uint32_t image_width = 0;
  uint32_t image_height = 0;
  bool is_tracking = false;
  bool do_quit = false;
  float measured_fps = 0.0f;
  bool is_saving_tracking = false;
  ExpConfigSubmission last_set_exp_config;
  q2::SharedText actual_exp_config_yaml;

  // Appends the compact JSON object: 19 keys in field order, no blanks.
  void serialize(std::string& out) const;
  bool operator==(const SharedState&) const = default;
};

}  // namespace wire
