#pragma once
// Owned single-channel images and borrowed views of pixels.
//
// Pixels are stored row after row, `stride` bytes apart. Owned images have
// no row padding (stride = width x pixel size). Constructing a view checks
// nothing; row access checks the row against the view's height and buffer
// length, and every operation checks its region against each operand's
// buffer before the pixels are touched.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fastimage/error.h"

namespace fastimage {

// The library's image-size record: width, then height.
struct FastImageSize {
  int32_t width;
  int32_t height;
  bool operator==(const FastImageSize&) const = default;
};

inline FastImageSize to_ippi_size(int32_t width, int32_t height) { return {width, height}; }

template <class T>
concept Pixel = std::same_as<T, uint8_t> || std::same_as<T, float>;

template <Pixel T>
class OwnedImage;
template <Pixel T>
class ImageViewMut;

namespace detail {

// Byte offset of row y; throws std::out_of_range("out of bounds") when the
// row is not below `height` or does not lie inside `length` bytes.
size_t checked_row_offset(int32_t y, int32_t stride, int32_t width, int32_t height, uint64_t length, size_t pixel_size);
// Throws std::out_of_range("out of bounds") unless 0 <= x < width.
void check_column(int32_t x, int32_t width);

// Start offset and length of a sub-region; an error (kind Msg) when the
// region is not inside the parent.
struct SubRegion {
  uint64_t offset;
  uint64_t length;
};
FastImageResult<SubRegion> sub_region(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride,
                                      int32_t parent_width, int32_t parent_height, uint64_t parent_length,
                                      size_t pixel_size);

}  // namespace detail

// A read-only view of pixels owned elsewhere.
template <Pixel T>
class ImageView {
 public:
  ImageView(const T* data, uint64_t length, int32_t stride, int32_t width, int32_t height)
      : data_(data), length_(length), stride_(stride), width_(width), height_(height) {}
  // The whole image.
  ImageView(const OwnedImage<T>& image);   // NOLINT: images pass where views are taken
  ImageView(const ImageViewMut<T>& view);  // NOLINT

  const T* data() const { return data_; }
  uint64_t length() const { return length_; }  // bytes reachable from data()
  int32_t stride() const { return stride_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  FastImageSize size() const { return {width_, height_}; }

  // Row y: `width` pixels.
  std::span<const T> row(int32_t y) const {
    size_t off = detail::checked_row_offset(y, stride_, width_, height_, length_, sizeof(T));
    return {reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(data_) + off), static_cast<size_t>(width_)};
  }
  T pixel(int32_t x, int32_t y) const {
    auto r = row(y);
    detail::check_column(x, width_);
    return r[static_cast<size_t>(x)];
  }

  // The region of `width` x `height` pixels at column x, row y, with this
  // view's stride.
  FastImageResult<ImageView> sub_view(int32_t x, int32_t y, int32_t width, int32_t height) const {
    Q2_TRY(auto r, detail::sub_region(x, y, width, height, stride_, width_, height_, length_, sizeof(T)));
    return ImageView(reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(data_) + r.offset), r.length,
                     stride_, width, height);
  }

 private:
  const T* data_;
  uint64_t length_;
  int32_t stride_;
  int32_t width_;
  int32_t height_;
};

// A writable view of pixels owned elsewhere.
template <Pixel T>
class ImageViewMut {
 public:
  ImageViewMut(T* data, uint64_t length, int32_t stride, int32_t width, int32_t height)
      : data_(data), length_(length), stride_(stride), width_(width), height_(height) {}
  ImageViewMut(OwnedImage<T>& image);  // NOLINT: images pass where views are taken

  T* data() const { return data_; }
  uint64_t length() const { return length_; }
  int32_t stride() const { return stride_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  FastImageSize size() const { return {width_, height_}; }

  std::span<T> row(int32_t y) const {
    size_t off = detail::checked_row_offset(y, stride_, width_, height_, length_, sizeof(T));
    return {reinterpret_cast<T*>(reinterpret_cast<std::byte*>(data_) + off), static_cast<size_t>(width_)};
  }
  T& pixel(int32_t x, int32_t y) const {
    auto r = row(y);
    detail::check_column(x, width_);
    return r[static_cast<size_t>(x)];
  }

  FastImageResult<ImageViewMut> sub_view(int32_t x, int32_t y, int32_t width, int32_t height) const {
    Q2_TRY(auto r, detail::sub_region(x, y, width, height, stride_, width_, height_, length_, sizeof(T)));
    return ImageViewMut(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(data_) + r.offset), r.length, stride_, width,
                        height);
  }

 private:
  T* data_;
  uint64_t length_;
  int32_t stride_;
  int32_t width_;
  int32_t height_;
};

namespace detail {
struct AlignedFree {
  void operator()(void* p) const noexcept;
};
// A zeroed-size-safe, 64-byte aligned buffer of `bytes` bytes (null for 0);
// throws std::bad_alloc when the memory is not there.
void* aligned_alloc_bytes(uint64_t bytes);
}  // namespace detail

// An image that owns its pixels; width x height pixels, no row padding.
template <Pixel T>
class OwnedImage {
 public:
  // `new` of the image: every pixel set to `fill`. A width or height below 1
  // gives IppStatusError with the library's size status.
  static FastImageResult<OwnedImage> create(int32_t width, int32_t height, T fill);
  // A float image holding the exact value of every pixel of `src`.
  static FastImageResult<OwnedImage> from_u8(ImageView<uint8_t> src) requires std::same_as<T, float>;

  OwnedImage(OwnedImage&&) noexcept = default;
  OwnedImage& operator=(OwnedImage&&) noexcept = default;

  const T* data() const { return data_.get(); }
  T* data() { return data_.get(); }
  uint64_t length() const { return static_cast<uint64_t>(stride_) * static_cast<uint64_t>(height_); }
  int32_t stride() const { return stride_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  FastImageSize size() const { return {width_, height_}; }

  ImageView<T> view() const { return ImageView<T>(*this); }
  ImageViewMut<T> view_mut() { return ImageViewMut<T>(*this); }

  std::span<const T> row(int32_t y) const { return view().row(y); }
  std::span<T> row_mut(int32_t y) { return view_mut().row(y); }
  T pixel(int32_t x, int32_t y) const { return view().pixel(x, y); }

  FastImageResult<ImageView<T>> sub_view(int32_t x, int32_t y, int32_t width, int32_t height) const {
    return view().sub_view(x, y, width, height);
  }
  FastImageResult<ImageViewMut<T>> sub_view_mut(int32_t x, int32_t y, int32_t width, int32_t height) {
    return view_mut().sub_view(x, y, width, height);
  }

 private:
  OwnedImage(std::unique_ptr<T[], detail::AlignedFree> data, int32_t width, int32_t height)
      : data_(std::move(data)),
        stride_(width > 0 ? width * static_cast<int32_t>(sizeof(T)) : 0),
        width_(width),
        height_(height) {}
  static OwnedImage allocate(int32_t width, int32_t height);

  std::unique_ptr<T[], detail::AlignedFree> data_;
  int32_t stride_;
  int32_t width_;
  int32_t height_;
};

using OwnedImageU8 = OwnedImage<uint8_t>;
using OwnedImageF32 = OwnedImage<float>;

template <Pixel T>
ImageView<T>::ImageView(const OwnedImage<T>& image)
    : ImageView(image.data(), image.length(), image.stride(), image.width(), image.height()) {}

template <Pixel T>
ImageView<T>::ImageView(const ImageViewMut<T>& v)
    : ImageView(v.data(), v.length(), v.stride(), v.width(), v.height()) {}

template <Pixel T>
ImageViewMut<T>::ImageViewMut(OwnedImage<T>& image)
    : ImageViewMut(image.data(), image.length(), image.stride(), image.width(), image.height()) {}

template <Pixel T>
OwnedImage<T> OwnedImage<T>::allocate(int32_t width, int32_t height) {
  uint64_t count = width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
  T* p = static_cast<T*>(detail::aligned_alloc_bytes(count * sizeof(T)));
  return OwnedImage(std::unique_ptr<T[], detail::AlignedFree>(p), width, height);
}

extern template class OwnedImage<uint8_t>;
extern template class OwnedImage<float>;

}  // namespace fastimage
