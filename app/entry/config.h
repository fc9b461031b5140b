#pragma once
// The run configuration made from the command line and the environment.
#include <cstdint>
#include <optional>
#include <string>

#include "app/entry/tracker_option.h"

namespace app {

struct SchedSettings {
  int32_t policy = 0;
  int32_t priority = 0;
  bool operator==(const SchedSettings&) const = default;
};

struct Config {
  std::string jwt_secret;
  std::optional<std::string> camera_name;
  std::string http_server_addr;
  std::string fmf_filename_template;
  std::string csv_save_dir;  // "~/" already expanded
  TrackingConfig tracker_cfg;
  std::optional<SchedSettings> sched;
  bool no_browser = true;
};

}  // namespace app
