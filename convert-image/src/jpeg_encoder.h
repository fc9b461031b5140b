#pragma once
// Baseline JFIF encoding through the libjpeg API (not TurboJPEG, whose
// TJ_* environment variables could change the output).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace convert_image::detail {

enum class JpegInput { Grey, Rgb };

// One libjpeg compressor and one output buffer, kept from picture to
// picture: encoding the next picture of the same size allocates nothing of
// its own. The output of each picture is that of a fresh compressor.
class JpegCompressor {
 public:
  JpegCompressor();
  ~JpegCompressor();
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  // Encodes `height` rows of `width` pixels, rows `pitch` bytes apart.
  // Quality is clamped to 1..100. Returns the file (valid until the next
  // call), or the library's message.
  q2::Result<std::span<const uint8_t>, std::string> compress(const uint8_t* pixels, size_t pitch, uint32_t width,
                                                             uint32_t height, JpegInput input, int quality);

 private:
  struct Library;  // the libjpeg objects
  std::unique_ptr<Library> lib_;
};

// The same with a compressor of its own, the file in a new vector.
q2::Result<std::vector<uint8_t>, std::string> encode_jpeg(const uint8_t* pixels, size_t pitch, uint32_t width,
                                                          uint32_t height, JpegInput input, int quality);

}  // namespace convert_image::detail
