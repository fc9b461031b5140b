#pragma once
// demosaic_bayer8 into a buffer kept by the caller.
#include <cstdint>
#include <span>
#include <vector>

#include "convert-image/conversion_error.h"

namespace convert_image::detail {

// As demosaic_bayer8; the RGB bytes go into `rgb` (resized, its memory
// reused).
q2::Status<DemosaicError> demosaic_bayer8_into(std::span<const uint8_t> bayer, uint32_t width, uint32_t height,
                                               uint8_t filter, uint8_t method, std::vector<uint8_t>& rgb);

}  // namespace convert_image::detail
