#include "demosaic.h"

#include <dc1394/conversions.h>

#include "convert-image/convert_image.h"

namespace convert_image {
namespace detail {

q2::Status<DemosaicError> demosaic_bayer8_into(std::span<const uint8_t> bayer, uint32_t width, uint32_t height,
                                               uint8_t filter, uint8_t method, std::vector<uint8_t>& rgb) {
  // The library checks neither the buffers nor the image size against what
  // a method reads and writes, and its methods differ in both (some look
  // further than one pixel around each pixel). Only the bilinear method,
  // the one the program uses, is offered: for it the limits below are known
  // to keep every access inside the buffers.
  if (method != kBilinearMethod) return q2::Err(DemosaicError::from_status(DC1394_INVALID_BAYER_METHOD));
  // Bilinear reads the whole mosaic and a 3 x 3 neighbourhood around every
  // inner pixel.
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (width < 3 || height < 2 || bayer.size() < pixels || pixels * 3 > UINT32_MAX)
    return q2::Err(DemosaicError::from_status(DC1394_INVALID_ARGUMENT_VALUE));
  rgb.assign(static_cast<size_t>(pixels) * 3, 0);
  auto tile =
      static_cast<dc1394color_filter_t>(filter < 3 ? DC1394_COLOR_FILTER_RGGB + filter : DC1394_COLOR_FILTER_BGGR);
  dc1394error_t status =
      dc1394_bayer_decoding_8bit(bayer.data(), rgb.data(), width, height, tile, DC1394_BAYER_METHOD_BILINEAR);
  if (status != DC1394_SUCCESS) return q2::Err(DemosaicError::from_status(status));
  return {};
}

}  // namespace detail

q2::Result<std::vector<uint8_t>, DemosaicError> demosaic_bayer8(std::span<const uint8_t> bayer, uint32_t width,
                                                                uint32_t height, uint8_t filter, uint8_t method) {
  std::vector<uint8_t> rgb;
  Q2_TRY_VOID(detail::demosaic_bayer8_into(bayer, width, height, filter, method, rgb));
  return rgb;
}

}  // namespace convert_image
