#pragma once
// The valid-region mask that point detection applies to its difference image.
#include <cstdint>

#include "fastimage/image.h"
#include "tracker/config.h"
#include "tracker/error.h"

namespace tracker {

// A width x height mask (stride = width): 0 where points may be found, 255
// where they may not. `Everything` excludes nothing; a `Circle` excludes every
// pixel at or beyond `radius` from its centre, so radius 0 excludes all.
// Fails (kind FastImageError) only when the image cannot be made, as for a
// width or height of 0.
TrackerResult<fastimage::OwnedImageU8> compute_valid_region_mask(std::uint32_t width, std::uint32_t height,
                                                                 const Shape& region);

}  // namespace tracker
