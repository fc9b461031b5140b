#pragma once
// The command-line option naming the tracker's configuration file, and the
// loading of that file at start-up.
#include <string>
#include <vector>

#include "common/cli.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

// The options the tracker adds to the program's command line: one,
// `--tracker-config <tracker_config>`, optional.
std::vector<q2::cli::Arg> add_tracker_config_arg();

// The configuration for the start: the defaults when `tracker-config` was not
// given, else the named file read once. Errors: kind IoError (cannot open or
// read; "stream did not contain valid UTF-8"), or ParseConfigError carrying
// the reader's diagnostic text.
TrackerResult<TrackingConfig> tracking_config_from_matches(const q2::cli::Matches& matches);

// The same for a file name.
TrackerResult<TrackingConfig> load_tracking_config_file(const std::string& path);

}  // namespace tracker
