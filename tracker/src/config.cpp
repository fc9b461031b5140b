/*
 * Maps a config field name to its index in kTrackingConfigFields, or nullopt when no entry
 * matches.
 */
#include "tracker/config.h"

namespace tracker {

std::optional<int> match_tracking_config_field(std::string_view name) {
  for (int i = 0; i < kTrackingConfigFieldCount; ++i)
    if (kTrackingConfigFields[i] == name) return i;
  return std::nullopt;
}

}  // namespace tracker
