#pragma once
// Writer of FMF movie files (format version 3): a header naming the pixel
// format and the image size, then one record per frame: the time stamp
// (f64 seconds since the Unix epoch) and the image rows without padding.
// The header's frame count stays 0 until the writer is closed.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <sys/uio.h>

#include "camera/camera_frame.h"
#include "camera/pixel_format.h"
#include "common/unique_fd.h"
#include "fmf/fmf_error.h"

namespace fmf {

// Where `FMFWriter::write` takes a frame's time stamp from.
enum class TimestampSource : uint8_t {
  HostTimestamps = 0,    // the frame's host_timestamp
  DeviceTimestamps = 1,  // the frame's device_timestamp (must be present)
  CustomTimestamps = 2,  // only write_with_timestamp may be used
};

// One open movie file, owned by one thread. Move-only; the file is closed
// (and its frame count completed) exactly once, by close() or destruction.
class FMFWriter {
 public:
  // Creates the file (it must not exist yet; an existing file is never
  // overwritten) and writes the header. Only MONO8 and the four 8-bit Bayer
  // formats are supported; any other format is refused before the file is
  // created.
  static q2::Result<FMFWriter, FMFError> create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                                camera::PixelFormat format, TimestampSource source);
  // The same on a file the caller has just created, empty and open for
  // writing (q2::create_new_file): the writer owns it from here on, also
  // when it fails. An unsupported format is refused before anything is
  // written.
  static q2::Result<FMFWriter, FMFError> create(q2::UniqueFd file, uint32_t width, uint32_t height,
                                                camera::PixelFormat format, TimestampSource source);

  FMFWriter(FMFWriter&& o) noexcept;
  FMFWriter& operator=(FMFWriter&& o) noexcept;
  FMFWriter(const FMFWriter&) = delete;
  FMFWriter& operator=(const FMFWriter&) = delete;
  ~FMFWriter();

  // Appends one record with the time stamp the writer's source names.
  FMFStatus write(const camera::CameraFrame& frame);
  // Appends one record with the given time stamp (seconds since the epoch).
  // A frame of another size or pixel format, a stride below the row length
  // or pixel data shorter than height x stride is refused and nothing is
  // written. When the system fails mid-record, the partial record is cut
  // off again so that later records stay aligned.
  FMFStatus write_with_timestamp(const camera::CameraFrame& frame, double timestamp);

  // Writes the frame count into the header and closes the file. Errors are
  // ignored. Later calls do nothing.
  void close();

  uint64_t n_frames() const { return n_frames_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  camera::PixelFormat pixel_format() const { return pixel_format_; }
  TimestampSource timestamp_source() const { return timestamp_source_; }

 private:
  FMFWriter() = default;

  q2::UniqueFd fd_;
  size_t row_bytes_ = 0;
  uint64_t n_frames_offset_ = 0;
  uint64_t n_frames_ = 0;
  uint64_t records_start_ = 0;  // file offset of the first record
  uint64_t record_bytes_ = 0;   // bytes per record
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  camera::PixelFormat pixel_format_ = camera::PixelFormat::MONO8;
  TimestampSource timestamp_source_ = TimestampSource::HostTimestamps;
  int broken_errno_ = 0;    // a failed write could not be cut off again
  std::vector<iovec> iov_;  // reused for every record
};

}  // namespace fmf
