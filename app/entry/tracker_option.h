#pragma once
// The tracker's part of the command line: its option ("--tracker-config",
// tracker::add_tracker_config_arg) and the configuration read through
// it (tracker::tracking_config_from_matches, whose error converts into
// TarsioError kind ImageTracker).
#include "tracker/config.h"
#include "tracker/config_arg.h"

namespace app {

using TrackingConfig = tracker::TrackingConfig;

}  // namespace app
