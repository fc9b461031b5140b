#pragma once
// The tracker's valid region as the live view draws it: the one place where
// the tracker's configuration type meets the live view's.
#include "live-view/valid_region_overlay.h"
#include "tracker/config.h"

namespace app {

// Everything gives the whole-picture overlay, a circle the same circle.
live_view::ValidRegionOverlay valid_region_overlay(const tracker::Shape& region);

}  // namespace app
