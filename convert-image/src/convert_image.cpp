/*
 * Turns camera frames into JPEG bytes. Every path first checks the frame: a size a JPEG can hold,
 * a stride no smaller than the width, and enough data. Bayer frames are then demosaiced into a
 * reused RGB buffer, and grey frames go straight to the compressor. FrameEncoder keeps the
 * compressor and the RGB buffer between calls. frame_to_jpeg wraps a fresh encoder and copies the
 * bytes out, and bayer_to_rgb8 shares the demosaic step but returns a new RGB8 frame.
 */
#include "convert-image/convert_image.h"

#include <fmt/format.h>

#include <optional>

#include "demosaic.h"
#include "jpeg_encoder.h"

namespace convert_image {
namespace {

using camera::PixelFormat;

// The largest width or height a JPEG header holds.
constexpr uint32_t kMaxJpegSide = 65535;

ConversionError msg(std::string text) { return ConversionError(ConversionErrorKind::Msg{std::move(text)}); }

ConversionError unimplemented_encoding(PixelFormat f) {
  return msg(fmt::format("unimplemented encoding {}", f.debug()));
}

// libdc1394's filter numbering minus 512 (RGGB, GBRG, GRBG, BGGR).
std::optional<uint8_t> bayer_filter(PixelFormat f) {
  using V = PixelFormat::Variant;
  // Any format that is not 8-bit Bayer yields nullopt. Callers use that to tell Bayer frames from
  // the rest.
  switch (f.variant()) {
    case V::BayerRGGB8:
      return 0;
    case V::BayerGBRG8:
      return 1;
    case V::BayerGRBG8:
      return 2;
    case V::BayerBGGR8:
      return 3;
    default:
      return std::nullopt;
  }
}

// Refuses images a JPEG cannot hold and frames whose data does not cover
// height x stride bytes, before anything reads the pixels.
std::optional<ConversionError> check_frame(const camera::CameraFrame& f) {
  const uint32_t w = f.roi.width, h = f.roi.height;
  // Either side being zero or above 65535 is refused, so a 70000 x 10 frame fails here.
  if (w == 0 || h == 0 || w > kMaxJpegSide || h > kMaxJpegSide)
    return msg(fmt::format("unsupported image size {}x{}", w, h));
  // A stride below the width would make each row run into the next. This test comes before
  // has_complete_rows, which measures the data against height x stride.
  if (f.stride < w) return msg(fmt::format("stride {} is less than the width {}", f.stride, w));
  if (!f.has_complete_rows())
    return msg(fmt::format("image data too short: {} bytes for {} rows of {} bytes", f.image_data.size(), h, f.stride));
  return std::nullopt;
}

// Compressor failures become custom IoErrors carrying the compressor's message.
ConversionError encoder_failure(std::string text) {
  return ConversionError(ConversionErrorKind::IoError{q2::IoError::custom(std::move(text))});
}

// The RGB bytes of an 8-bit Bayer frame into `rgb` (its memory reused).
q2::Status<ConversionError> demosaic_frame(const camera::CameraFrame& frame, std::vector<uint8_t>& rgb) {
  // Checked first: the demosaic takes width x height bytes with no row padding, so a padded Bayer
  // frame is refused even if it is otherwise valid.
  if (frame.stride != frame.roi.width)
    return q2::Err(msg("unimplemented coversion from bayer mosaic with stride != width"));
  auto filter = bayer_filter(frame.pixel_format);
  if (!filter) return q2::Err(unimplemented_encoding(frame.pixel_format));
  if (auto e = check_frame(frame)) return q2::Err(std::move(*e));
  const uint32_t w = frame.roi.width, h = frame.roi.height;
  // These limits repeat the demosaic's own, so the error names the size. For example 40000 x 40000
  // fits a JPEG, but 40000 x 40000 x 3 = 4.8e9 exceeds UINT32_MAX and is refused.
  if (w < 3 || h < 2) return q2::Err(msg(fmt::format("image {}x{} is too small to demosaic", w, h)));
  if (static_cast<uint64_t>(w) * h * 3 > UINT32_MAX)
    return q2::Err(msg(fmt::format("image {}x{} is too large to demosaic", w, h)));
  auto done = detail::demosaic_bayer8_into(frame.image_data, w, h, *filter, kBilinearMethod, rgb);
  // The library's status is kept inside a BayerError, so callers can still read its code.
  if (!done.ok()) return q2::Err(ConversionError(ConversionErrorKind::BayerError{std::move(done).error()}));
  return {};
}

}  // namespace

q2::Result<camera::CameraFrame, ConversionError> bayer_to_rgb8(const camera::CameraFrame& frame) {
  std::vector<uint8_t> rgb;
  Q2_TRY_VOID(demosaic_frame(frame, rgb));
  camera::CameraFrame out;
  out.image_data = std::move(rgb);
  out.block_id = frame.block_id;
  out.host_frame_number = frame.host_frame_number;
  out.roi = frame.roi;
  // Packed RGB output: 3 bytes per pixel and no padding, matching what the demosaic writes.
  out.stride = frame.roi.width * 3;
  out.device_timestamp = frame.device_timestamp;
  out.host_timestamp = frame.host_timestamp;
  out.pixel_format = PixelFormat::RGB8;
  return out;
}

FrameEncoder::FrameEncoder() : jpeg_(std::make_unique<detail::JpegCompressor>()) {}
FrameEncoder::~FrameEncoder() = default;

q2::Result<std::span<const uint8_t>, ConversionError> FrameEncoder::encode(const camera::CameraFrame& frame,
                                                                           uint8_t quality) {
  const PixelFormat f = frame.pixel_format;
  const uint32_t w = frame.roi.width, h = frame.roi.height;
  // Starts as an error with an empty message; each branch below replaces it.
  q2::Result<std::span<const uint8_t>, std::string> jpeg = q2::Err(std::string());
  // demosaic_frame runs check_frame itself, so only the grey branch calls it here.
  if (bayer_filter(f)) {
    Q2_TRY_VOID(demosaic_frame(frame, rgb_));
    // The RGB rows are packed, so their stride is w x 3 bytes.
    jpeg = jpeg_->compress(rgb_.data(), size_t{w} * 3, w, h, detail::JpegInput::Rgb, quality);
  } else {
    // Formats that are neither Bayer nor MONO8 are refused before the frame is checked, so such a
    // frame gets the unimplemented-encoding message even if its size is also bad.
    if (f != PixelFormat::MONO8) return q2::Err(unimplemented_encoding(f));
    if (auto e = check_frame(frame)) return q2::Err(std::move(*e));
    // Rows are read `stride` bytes apart, so padded frames encode correctly.
    jpeg = jpeg_->compress(frame.image_data.data(), frame.stride, w, h, detail::JpegInput::Grey, quality);
  }
  if (!jpeg.ok()) return q2::Err(encoder_failure(std::move(jpeg).error()));
  // The span refers to the compressor's kept output buffer, not to a copy.
  return *jpeg;
}

q2::Result<std::vector<uint8_t>, ConversionError> frame_to_jpeg(const camera::CameraFrame& frame, uint8_t quality) {
  // A fresh encoder per call reuses nothing. The bytes are copied out before the encoder and its
  // buffer are destroyed.
  FrameEncoder encoder;
  Q2_TRY(std::span<const uint8_t> file, encoder.encode(frame, quality));
  return std::vector<uint8_t>(file.begin(), file.end());
}

}  // namespace convert_image
