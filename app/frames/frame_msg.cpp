/*
 * Gives each message its kind name by indexing a table, kept in variant order, with the active
 * alternative's index.
 */
#include "app/frames/frame_msg.h"

#include <array>

namespace app {

std::string_view Msg::name() const {
  static constexpr std::array<std::string_view, std::variant_size_v<Variant>> kNames = {
      "StartFMF", "StopFMF", "Frame", "SetIsSavingTracking", "SetExpConfig", "Store", "ResetBackground"};
  return kNames[v.index()];
}

}  // namespace app
