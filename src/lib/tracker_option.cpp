// Placeholder: see tarsio/tracker_option.h.
#include "tarsio/tracker_option.h"

namespace tarsio {

// Returns no argument, so nothing is added to the command line.
std::optional<q2::cli::Arg> tracker_config_arg() { return std::nullopt; }

// Ignores the matches and always succeeds with a default TrackingConfig.
q2::Result<TrackingConfig, TarsioError> tracker_config_from_matches(const q2::cli::Matches&) {
  return TrackingConfig{};
}

}  // namespace tarsio
