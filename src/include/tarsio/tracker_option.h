#pragma once
// The tracker's part of the command line: its option and the configuration
// read through it.
//
// PLACEHOLDER until the tracker provides them: no option is offered and the
// configuration is empty. The tracker replaces this header and
// lib/tracker_option.cpp: `TrackingConfig` becomes the tracker's type,
// `tracker_config_arg` returns its "tracker-config" option and
// `tracker_config_from_matches` reads the file it names (its error converts
// into TarsioError kind ImageTracker).
#include <optional>

#include "common/cli.h"
#include "common/result.h"
#include "tarsio/tarsio_error.h"

namespace tarsio {

struct TrackingConfig {
  bool operator==(const TrackingConfig&) const = default;
};

// The option parse_args adds after "camera-name"; none for now.
std::optional<q2::cli::Arg> tracker_config_arg();

// The configuration at start: the default one, or the one the option names.
q2::Result<TrackingConfig, TarsioError> tracker_config_from_matches(const q2::cli::Matches& matches);

}  // namespace tarsio
