/*
 * Writes FMF version 3 movies. create checks the pixel format, writes a little-endian header with
 * the frame count set to 0, and returns a writer holding the file together with the derived sizes
 * and offsets. Each write_with_timestamp checks the frame, then sends the 8-byte time stamp and
 * the rows in one gathered write. A failure cuts the file back to the last whole record; if that
 * cut also fails, the error sticks and refuses later writes. close, also run by move assignment
 * and by the destructor, writes the frame count into the header in place and drops the file.
 */
#include "fmf/fmf_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/fd_write.h"
#include "common/new_file.h"

namespace fmf {
namespace {

constexpr uint32_t kVersion = 3;
constexpr uint32_t kBitsPerPixel = 8;

// The format name stored in the header, or empty for an unsupported format.
std::string_view format_name(camera::PixelFormat f) {
  using V = camera::PixelFormat::Variant;
  switch (f.variant()) {
    case V::MONO8:
      return "MONO8";
    case V::BayerRGGB8:
      return "RAW8:RGGB";
    case V::BayerBGGR8:
      return "RAW8:BGGR";
    case V::BayerGBRG8:
      return "RAW8:GBRG";
    case V::BayerGRBG8:
      return "RAW8:GRBG";
    default:
      return {};
  }
}

// Least significant byte first, whatever the host byte order: 3 as uint32_t gives 03 00 00 00.
template <class T>
void put_le(std::vector<uint8_t>& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

FMFError io_error(int e) { return FMFError(FMFErrorKind::Io{q2::write_error(e)}); }

FMFError unsupported(camera::PixelFormat f) {
  return FMFError(FMFErrorKind::Msg{"not yet implemented: pixel format " + f.debug()});
}

}  // namespace

q2::Result<FMFWriter, FMFError> FMFWriter::create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                                  camera::PixelFormat format, TimestampSource source) {
  // Checked before the file is created, so an unsupported format leaves no file behind.
  if (format_name(format).empty()) return q2::Err(unsupported(format));
  // Never overwrite: an existing movie of the same name is left alone, and
  // no other name is tried.
  auto file = q2::create_new_file(path, /*max_suffix=*/0);
  if (!file.ok()) return q2::Err(FMFError(FMFErrorKind::Io{std::move(file.error().error)}));
  return create(std::move(file->fd), width, height, format, source);
}

q2::Result<FMFWriter, FMFError> FMFWriter::create(q2::UniqueFd file, uint32_t width, uint32_t height,
                                                  camera::PixelFormat format, TimestampSource source) {
  std::string_view name = format_name(format);
  if (name.empty()) return q2::Err(unsupported(format));

  FMFWriter w;
  // 8 bits per pixel means one byte per pixel: a 640-wide row is 640 bytes.
  w.row_bytes_ = static_cast<size_t>(width) * kBitsPerPixel / 8;
  // Each record holds the rows plus an 8-byte time stamp.
  w.record_bytes_ = static_cast<uint64_t>(w.row_bytes_) * height + 8;
  // Header layout: version 4 bytes, name length 4, name, bits per pixel 4, height 4, width 4,
  // record size 8, frame count 8. For MONO8 (a 5-byte name) the count sits at 5+28 = 33 and
  // records start at 5+36 = 41.
  w.n_frames_offset_ = name.size() + 28;
  w.records_start_ = name.size() + 36;
  w.width_ = width;
  w.height_ = height;
  w.pixel_format_ = format;
  w.timestamp_source_ = source;

  std::vector<uint8_t> header;
  header.reserve(w.records_start_);
  put_le<uint32_t>(header, kVersion);
  put_le<uint32_t>(header, static_cast<uint32_t>(name.size()));
  header.insert(header.end(), name.begin(), name.end());
  put_le<uint32_t>(header, kBitsPerPixel);
  put_le<uint32_t>(header, height);  // height stands before width
  put_le<uint32_t>(header, width);
  put_le<uint64_t>(header, w.record_bytes_);
  put_le<uint64_t>(header, 0);  // frame count, completed on close
  // The partial file stays; there is no frame count to complete.
  if (int e = q2::write_all(file.get(), header.data(), header.size())) return q2::Err(io_error(e));
  // The file is taken into the writer only after the header is written, so a failed header yields
  // no writer.
  w.fd_ = std::move(file);
  // One entry for the time stamp and at most one per row, so write never has to grow the vector.
  w.iov_.reserve(static_cast<size_t>(height) + 1);
  return w;
}

FMFWriter::FMFWriter(FMFWriter&& o) noexcept { *this = std::move(o); }

FMFWriter& FMFWriter::operator=(FMFWriter&& o) noexcept {
  if (this != &o) {
    // The frame count of the file being replaced is completed before its descriptor is
    // overwritten.
    close();
    fd_ = std::move(o.fd_);
    row_bytes_ = o.row_bytes_;
    n_frames_offset_ = o.n_frames_offset_;
    n_frames_ = o.n_frames_;
    records_start_ = o.records_start_;
    record_bytes_ = o.record_bytes_;
    width_ = o.width_;
    height_ = o.height_;
    pixel_format_ = o.pixel_format_;
    timestamp_source_ = o.timestamp_source_;
    broken_errno_ = o.broken_errno_;
    iov_ = std::move(o.iov_);
  }
  return *this;
}

FMFWriter::~FMFWriter() { close(); }

FMFStatus FMFWriter::write(const camera::CameraFrame& frame) {
  // CustomTimestamps falls out of the switch to the error below; only write_with_timestamp takes a
  // stamp from the caller.
  switch (timestamp_source_) {
    case TimestampSource::HostTimestamps:
      return write_with_timestamp(frame, camera::timestamp_to_f64(frame.host_timestamp));
    case TimestampSource::DeviceTimestamps:
      if (!frame.device_timestamp)
        return q2::Err(FMFError(FMFErrorKind::Msg{"DeviceTimestamps specified, but not present"}));
      return write_with_timestamp(frame, camera::timestamp_to_f64(*frame.device_timestamp));
    case TimestampSource::CustomTimestamps:
      break;
  }
  return q2::Err(FMFError(FMFErrorKind::Msg{"CustomTimestamps specified, but not provided"}));
}

FMFStatus FMFWriter::write_with_timestamp(const camera::CameraFrame& frame, double timestamp) {
  const size_t stride = frame.stride;
  // All checks run before anything is written, so a refused frame leaves the file as it was.
  if (frame.roi.width != width_ || frame.roi.height != height_ || stride < row_bytes_ || !frame.has_complete_rows())
    return q2::Err(FMFError(FMFErrorKind::UnexpectedSize{}));
  if (frame.pixel_format != pixel_format_) return q2::Err(FMFError(FMFErrorKind::UnexpectedEncoding{}));
  // After close() the file is gone, and a write that passes the frame checks fails with EBADF.
  if (!fd_) return q2::Err(io_error(EBADF));
  // Set when a partial record could not be cut off again. From then on, a write that passes the
  // frame checks fails with that errno.
  if (broken_errno_ != 0) return q2::Err(io_error(broken_errno_));

  uint8_t ts[8];
  uint64_t bits;
  // The double's bits are copied and stored least significant byte first, like the header fields.
  std::memcpy(&bits, &timestamp, 8);
  for (int i = 0; i < 8; ++i) ts[i] = static_cast<uint8_t>(bits >> (8 * i));

  // One system call for the whole record in the usual case: rows without
  // padding are one contiguous run; padded rows get one entry each.
  iov_.clear();
  iov_.push_back({ts, sizeof ts});
  // iovec takes a non-const pointer; the pixel data is only read.
  auto* pixels = const_cast<uint8_t*>(frame.image_data.data());
  // For example, 640 wide with stride 704 gives 480 entries of 640 bytes each, skipping the 64
  // padding bytes per row; with stride 640 there is a single entry of 307200 bytes.
  if (stride == row_bytes_) {
    iov_.push_back({pixels, row_bytes_ * height_});
  } else {
    for (uint32_t y = 0; y < height_; ++y) iov_.push_back({pixels + y * stride, row_bytes_});
  }
  if (int e = q2::write_all(fd_.get(), iov_.data(), iov_.size())) {
    // Cut the partial record off so that a later record starts where it must.
    broken_errno_ = q2::cut_back(fd_.get(), static_cast<off_t>(records_start_ + n_frames_ * record_bytes_));
    return q2::Err(io_error(e));
  }
  // Counted only after the whole record has been written.
  ++n_frames_;
  return {};
}

void FMFWriter::close() {
  if (!fd_) return;
  uint8_t count[8];
  // The count is laid out least significant byte first, as the header expects.
  for (int i = 0; i < 8; ++i) count[i] = static_cast<uint8_t>(n_frames_ >> (8 * i));
  size_t done = 0;
  while (done < sizeof count) {  // errors are ignored: closing reports nothing
    // pwrite at the fixed offset leaves the file position alone. An interrupted call is retried, a
    // short write continues from where it stopped, and any other failure gives up.
    ssize_t w = ::pwrite(fd_.get(), count + done, sizeof count - done, static_cast<off_t>(n_frames_offset_ + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // With the file dropped, later close() calls return at once.
  fd_.reset();
}

}  // namespace fmf
