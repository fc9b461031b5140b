#pragma once
// Pixel encodings of camera frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camera {

// Byte order of a 16-bit sample.
enum class Endianness : uint8_t { Little = 0, Big = 1 };

std::string_view name(Endianness e);

// One of 22 encodings; the ten 16-bit ones carry their byte order. Two bytes,
// copied freely. The byte order of an 8-bit encoding is always stored as
// Little, so plain member comparison is the encoding's equality.
class PixelFormat {
 public:
  enum class Variant : uint8_t {
    RGB8 = 0,
    RGBA8 = 1,
    RGB16 = 2,
    RGBA16 = 3,
    BGR8 = 4,
    BGRA8 = 5,
    BGR16 = 6,
    BGRA16 = 7,
    MONO8 = 8,
    MONO16 = 9,
    BayerRGGB8 = 10,
    BayerBGGR8 = 11,
    BayerGBRG8 = 12,
    BayerGRBG8 = 13,
    BayerRGGB16 = 14,
    BayerBGGR16 = 15,
    BayerGBRG16 = 16,
    BayerGRBG16 = 17,
    YUV444 = 18,
    YUV422 = 19,
    YUV420 = 20,
    YUV411 = 21,
  };
  static constexpr int kVariantCount = 22;

  constexpr PixelFormat(Variant v, Endianness e = Endianness::Little)
      : variant_(v), endianness_(is_16bit(v) ? e : Endianness::Little) {}

  // The encodings without payload.
  static const PixelFormat RGB8, RGBA8, BGR8, BGRA8, MONO8, BayerRGGB8, BayerBGGR8, BayerGBRG8, BayerGRBG8, YUV444,
      YUV422, YUV420, YUV411;
  // The 16-bit encodings.
  static constexpr PixelFormat RGB16(Endianness e) { return {Variant::RGB16, e}; }
  static constexpr PixelFormat RGBA16(Endianness e) { return {Variant::RGBA16, e}; }
  static constexpr PixelFormat BGR16(Endianness e) { return {Variant::BGR16, e}; }
  static constexpr PixelFormat BGRA16(Endianness e) { return {Variant::BGRA16, e}; }
  static constexpr PixelFormat MONO16(Endianness e) { return {Variant::MONO16, e}; }
  static constexpr PixelFormat BayerRGGB16(Endianness e) { return {Variant::BayerRGGB16, e}; }
  static constexpr PixelFormat BayerBGGR16(Endianness e) { return {Variant::BayerBGGR16, e}; }
  static constexpr PixelFormat BayerGBRG16(Endianness e) { return {Variant::BayerGBRG16, e}; }
  static constexpr PixelFormat BayerGRBG16(Endianness e) { return {Variant::BayerGRBG16, e}; }

  constexpr Variant variant() const { return variant_; }
  // Meaningful for 16-bit encodings only (Little for the others).
  constexpr Endianness endianness() const { return endianness_; }
  constexpr bool is_16bit() const { return is_16bit(variant_); }

  static constexpr bool is_16bit(Variant v) {
    switch (v) {
      case Variant::RGB16:
      case Variant::RGBA16:
      case Variant::BGR16:
      case Variant::BGRA16:
      case Variant::MONO16:
      case Variant::BayerRGGB16:
      case Variant::BayerBGGR16:
      case Variant::BayerGBRG16:
      case Variant::BayerGRBG16:
        return true;
      default:
        return false;
    }
  }

  constexpr bool operator==(const PixelFormat&) const = default;

  // "MONO8", "BayerRGGB8", "RGB16(Little)", "MONO16(Big)".
  std::string debug() const;

 private:
  Variant variant_;
  Endianness endianness_;
};

inline constexpr PixelFormat PixelFormat::RGB8{Variant::RGB8};
inline constexpr PixelFormat PixelFormat::RGBA8{Variant::RGBA8};
inline constexpr PixelFormat PixelFormat::BGR8{Variant::BGR8};
inline constexpr PixelFormat PixelFormat::BGRA8{Variant::BGRA8};
inline constexpr PixelFormat PixelFormat::MONO8{Variant::MONO8};
inline constexpr PixelFormat PixelFormat::BayerRGGB8{Variant::BayerRGGB8};
inline constexpr PixelFormat PixelFormat::BayerBGGR8{Variant::BayerBGGR8};
inline constexpr PixelFormat PixelFormat::BayerGBRG8{Variant::BayerGBRG8};
inline constexpr PixelFormat PixelFormat::BayerGRBG8{Variant::BayerGRBG8};
inline constexpr PixelFormat PixelFormat::YUV444{Variant::YUV444};
inline constexpr PixelFormat PixelFormat::YUV422{Variant::YUV422};
inline constexpr PixelFormat PixelFormat::YUV420{Variant::YUV420};
inline constexpr PixelFormat PixelFormat::YUV411{Variant::YUV411};

// The variant's name without payload ("RGB16", "MONO8").
std::string_view name(PixelFormat::Variant v);
// The variant of a name as `name` writes it.
std::optional<PixelFormat::Variant> pixel_format_variant_from_name(std::string_view s);

}  // namespace camera
