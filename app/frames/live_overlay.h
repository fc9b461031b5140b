#pragma once
// The tracker's valid region as the live view draws it: the one place where
// the tracker's configuration type meets the live view's.
#include "http-video-streaming/valid_region_overlay.h"
#include "image-tracker/config.h"

namespace tarsio {

// Everything gives the whole-picture overlay, a circle the same circle.
http_video_streaming::ValidRegionOverlay valid_region_overlay(const image_tracker::Shape& region);

}  // namespace tarsio
