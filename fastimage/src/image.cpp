/*
 * Implements the bounds arithmetic behind image views and the allocation and filling of owned
 * images. Row access throws std::out_of_range and sub-views return a Msg error for anything past
 * the buffer length, both working from byte offsets built from the row stride. check_region
 * applies the same rule to a whole operation region before any library call. Owned images are
 * allocated 64-byte aligned and then filled through the set or convert operations, so their errors
 * are those operations' errors.
 */
#include "fastimage/image.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "fastimage/ops.h"
#include "region_check.h"

namespace fastimage {

namespace detail {

// Byte offset of row y, once the row's width*pixel_size bytes are shown to end within length. With
// stride 4, width 4 and length 6, row 0 ends at byte 4 and passes, while row 1 would end at byte 8
// and throws.
size_t checked_row_offset(int32_t y, int32_t stride, int32_t width, int32_t height, uint64_t length,
                          size_t pixel_size) {
  // A float row must start on a float boundary.
  if (y < 0 || y >= height || width < 0 || stride < 0 || static_cast<uint64_t>(stride) % pixel_size != 0)
    throw std::out_of_range("out of bounds");
  const uint64_t offset = static_cast<uint64_t>(y) * static_cast<uint64_t>(stride);
  if (offset + static_cast<uint64_t>(width) * pixel_size > length) throw std::out_of_range("out of bounds");
  return static_cast<size_t>(offset);
}

void check_column(int32_t x, int32_t width) {
  if (x < 0 || x >= width) throw std::out_of_range("out of bounds");
}

FastImageResult<SubRegion> sub_region(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride,
                                      int32_t parent_width, int32_t parent_height, uint64_t parent_length,
                                      size_t pixel_size) {
  const int64_t right = int64_t{x} + width;
  const int64_t bottom = int64_t{y} + height;
  // Edges are summed in 64 bits so that x + width cannot overflow i32 before the comparison.
  if (x < 0 || y < 0 || width < 0 || height < 0 || stride < 0 || right > parent_width || bottom > parent_height)
    return q2::Err(FastImageError(
        FastImageErrorKind::msg("sub-region " + std::to_string(width) + "x" + std::to_string(height) + " at (" +
                                std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                                std::to_string(parent_width) + "x" + std::to_string(parent_height) + " image")));
  const uint64_t offset =
      static_cast<uint64_t>(y) * static_cast<uint64_t>(stride) + static_cast<uint64_t>(x) * pixel_size;
  // The sub-view gets only bytes covered by both the buffer and the parent's stride*height rows.
  // For a 6x4 parent of 24 bytes, (2, 1) starts at 1*6 + 2 = 8 and keeps 16 bytes.
  const uint64_t limit =
      std::min<uint64_t>(parent_length, static_cast<uint64_t>(stride) * static_cast<uint64_t>(parent_height));
  // An offset equal to the limit passes, giving an empty sub-view at the buffer's end; (6, 4) in
  // that parent starts at byte 30 and is refused.
  if (offset > limit)
    return q2::Err(FastImageError(FastImageErrorKind::msg("sub-region starts beyond the image buffer")));
  return SubRegion{offset, limit - offset};
}

void AlignedFree::operator()(void* p) const noexcept { std::free(p); }

void* aligned_alloc_bytes(uint64_t bytes) {
  if (bytes == 0) return nullptr;
  constexpr uint64_t kAlign = 64;  // a cache line: whole vectors, no split loads
  if (bytes > std::numeric_limits<uint64_t>::max() - kAlign) throw std::bad_alloc();
  // std::aligned_alloc needs a size that is a multiple of the alignment, so the request is rounded
  // up: 15 bytes become 64.
  void* p = std::aligned_alloc(kAlign, (bytes + kAlign - 1) / kAlign * kAlign);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

FastImageStatus check_region(uint64_t length, int32_t stride, int32_t width, int32_t height, size_t pixel_size,
                             FastImageSize size, const char* operand) {
  if (size.width < 1 || size.height < 1) return {};
  const uint64_t row_bytes = static_cast<uint64_t>(size.width) * pixel_size;
  if (stride < 0 || static_cast<uint64_t>(stride) < row_bytes) return {};
  // The last row needs only its pixels, not a full stride: 4 rows of 4 bytes at stride 4 need 3*4
  // + 4 = 16 bytes.
  const uint64_t needed = static_cast<uint64_t>(size.height - 1) * static_cast<uint64_t>(stride) + row_bytes;
  if (size.width <= width && size.height <= height && needed <= length) return {};
  return q2::Err(FastImageError(
      FastImageErrorKind::msg(std::string("region ") + std::to_string(size.width) + "x" + std::to_string(size.height) +
                              " does not fit " + operand + " (" + std::to_string(width) + "x" + std::to_string(height) +
                              ", stride " + std::to_string(stride) + ", " + std::to_string(length) + " bytes)")));
}

}  // namespace detail

namespace {

// Row bytes of an unpadded image must fit the i32 stride.
template <class T>
FastImageStatus check_row_bytes(int32_t width) {
  if (width > 0 && static_cast<int64_t>(width) * static_cast<int64_t>(sizeof(T)) > std::numeric_limits<int32_t>::max())
    return q2::Err(FastImageError(
        FastImageErrorKind::msg("image row of " + std::to_string(width) + " pixels exceeds the stride range")));
  return {};
}

}  // namespace

template <Pixel T>
FastImageResult<OwnedImage<T>> OwnedImage<T>::create(int32_t width, int32_t height, T fill) {
  Q2_TRY_VOID(check_row_bytes<T>(width));
  OwnedImage img = allocate(width, height);
  // Filling goes through set_u8 or set_f32, so for a width or height below 1 the library's size
  // status becomes create's error.
  if constexpr (std::same_as<T, uint8_t>) {
    Q2_TRY_VOID(set_u8(fill, img, img.size()));
  } else {
    Q2_TRY_VOID(set_f32(fill, img, img.size()));
  }
  return img;
}

template <Pixel T>
FastImageResult<OwnedImage<T>> OwnedImage<T>::from_u8(ImageView<uint8_t> src) requires std::same_as<T, float> {
  // Clang 14 instantiates this member with the class even where the
  // constraint fails (the uint8_t instantiation below).
  if constexpr (!std::same_as<T, float>) {
    std::abort();
  } else {
    Q2_TRY_VOID(check_row_bytes<T>(src.width()));
    OwnedImage img = allocate(src.width(), src.height());
    // Reads src with its own stride and writes the converted pixels into the new image's rows.
    Q2_TRY_VOID(convert_u8_f32(src, img, img.size()));
    return img;
  }
}

// The member definitions live in this file, so only these two pixel types are instantiated and
// usable.
template class OwnedImage<uint8_t>;
template class OwnedImage<float>;

}  // namespace fastimage
