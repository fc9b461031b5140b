#pragma once
// Camera frames to JPEG files: grey frames as they are, 8-bit Bayer frames
// demosaiced (libdc1394, bilinear) into RGB first.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "camera/camera_frame.h"
#include "convert-image/conversion_error.h"

namespace convert_image {

// The complete JPEG file of a MONO8 or 8-bit Bayer frame: baseline, JFIF,
// one component for grey, three (YCbCr, no chroma subsampling) for colour,
// the standard example Huffman tables and quantisation tables scaled by
// `quality` (0 counts as 1, above 100 as 100). Grey rows are read `stride`
// bytes apart. Frames whose data is shorter than height x stride, with a
// zero width or height, or too large for a JPEG are refused before anything
// is read.
q2::Result<std::vector<uint8_t>, ConversionError> frame_to_jpeg(const camera::CameraFrame& frame, uint8_t quality);

namespace detail {
class JpegCompressor;
}

// frame_to_jpeg for picture after picture on one thread: the JPEG
// compressor, its output buffer and (for Bayer frames) the RGB image are
// kept from picture to picture, so encoding frames of one size allocates
// nothing after the first. The bytes are those of frame_to_jpeg.
class FrameEncoder {
 public:
  FrameEncoder();
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // The JPEG file of `frame`, valid until the next call.
  q2::Result<std::span<const uint8_t>, ConversionError> encode(const camera::CameraFrame& frame, uint8_t quality);

 private:
  std::unique_ptr<detail::JpegCompressor> jpeg_;
  std::vector<uint8_t> rgb_;
};

// The RGB8 frame (R, G, B per pixel, rows of width x 3 bytes) of an 8-bit
// Bayer frame whose stride equals its width; the other fields are copied.
q2::Result<camera::CameraFrame, ConversionError> bayer_to_rgb8(const camera::CameraFrame& frame);

// The library's number of its bilinear demosaic method.
inline constexpr uint8_t kBilinearMethod = 2;

// Demosaics `width` x `height` Bayer bytes. `filter` 0..2 selects the
// library's filter 512 + filter (RGGB, GBRG, GRBG), anything else 515
// (BGGR). `method` must be kBilinearMethod: every other method is refused
// with DC1394_INVALID_BAYER_METHOD before anything is read. Input shorter
// than the image, or smaller than 3 x 2, is refused with
// DC1394_INVALID_ARGUMENT_VALUE.
q2::Result<std::vector<uint8_t>, DemosaicError> demosaic_bayer8(std::span<const uint8_t> bayer, uint32_t width,
                                                                uint32_t height, uint8_t filter, uint8_t method);

}  // namespace convert_image
