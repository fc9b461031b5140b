#pragma once
// The tracker's part of the command line: its option ("--tracker-config",
// image_tracker::add_tracker_config_arg) and the configuration read through
// it (image_tracker::tracking_config_from_matches, whose error converts into
// TarsioError kind ImageTracker).
#include "image-tracker/config.h"
#include "image-tracker/config_arg.h"

namespace tarsio {

using TrackingConfig = image_tracker::TrackingConfig;

}  // namespace tarsio
