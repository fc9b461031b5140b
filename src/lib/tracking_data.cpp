/*
 * Saves tracking results as a JPEG snapshot plus a CSV table that share one timestamped base name.
 * start() drops any open table and sets Pending. open_files encodes the frame, creates a new file
 * pair without overwriting anything, and writes the snapshot and a header carrying the build
 * revision and the YAML config. It then keeps the CSV descriptor and sets Saving. write_rows
 * appends one row per point. A failed write closes the table and returns to NotSaving, and stop,
 * close and the destructor release the descriptor.
 */
#include "tarsio/tracking_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "camera-interface/camera_frame.h"
#include "common/fd_write.h"
#include "convert-image/convert_image.h"
#include "image-tracker/config_yaml.h"
#include "tarsio/app_info.h"

namespace tarsio {
namespace {

// Tries more names than any directory will hold in one second.
constexpr int kMaxNameSuffix = 10000;

// Puts an error made from the errno value `err` beneath a message error, so the result names the
// file action and the system reason.
TarsioError file_error(std::string what, int err) {
  return TarsioError::with_cause(TarsioErrorKind(std::move(what)), TarsioError(q2::write_error(err)).boxed());
}

// Flushing after each line makes the message appear at once even when stdout is a pipe or a file.
void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// O_EXCL with O_CREAT fails with EEXIST when the path exists, so an existing file is never opened
// or truncated. It returns -1 with errno set on failure, and the umask trims 0666.
int create_new(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

}  // namespace

// Prefixes each YAML line with "# ", so "a: 1\r\nb: 2" becomes "# a: 1\n# b: 2\n" between the
// start and end markers.
std::string tracking_table_header(std::string_view revision, std::string_view yaml) {
  std::string h;
  h.reserve(yaml.size() + 256);
  h.append("# CSV file saved by tarsio (").append(revision).append(").\n");
  h.append("# -- start of yaml config --\n");
  while (!yaml.empty()) {
    size_t end = yaml.find('\n');
    std::string_view line = yaml.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    h.append("# ").append(line).append("\n");
    // Without a final newline the last line ends the loop here. With one, yaml becomes empty
    // instead, so no blank "# " line is added.
    if (end == std::string_view::npos) break;
    yaml.remove_prefix(end + 1);
  }
  h.append("# -- end of yaml config --\n");
  // Column names for the four fields append_tracking_rows writes.
  h.append("timestamp,frame,x_px,y_px\n");
  return h;
}

// Every point of a frame gets the same time and frame number. For example, t=12.3456, frame 7 and
// point (10.04, 20.26) give "12.346,7,10.0,20.3".
void append_tracking_rows(fmt::memory_buffer& out, const ci2::CameraFrame& frame,
                          std::span<const image_tracker::DisplayPoint> points) {
  if (points.empty()) return;
  const double t = ci2::timestamp_to_f64(frame.host_timestamp);
  for (const auto& p : points)
    fmt::format_to(std::back_inserter(out), "{:.3f},{},{:.1f},{:.1f}\n", t, frame.host_frame_number, p.x, p.y);
}

TrackingData::TrackingData(std::filesystem::path dir, LocalTime local_time)
    : dir_(std::move(dir)), local_time_(std::move(local_time)) {}

TrackingData::~TrackingData() { close_table(); }

// Only marks saving as wanted. The fresh file pair is made later by open_files.
void TrackingData::start() {
  close_table();
  state_ = SavingState::Pending;
}

void TrackingData::stop() {
  // The message appears only when saving was pending or active, so stopping an idle tracker prints
  // nothing.
  if (state_ != SavingState::NotSaving) print_line("stopping data saving.");
  close();
}

void TrackingData::close() {
  close_table();
  state_ = SavingState::NotSaving;
}

// Setting -1 lets close() and then the destructor both run without closing a descriptor twice. The
// state is left unchanged.
void TrackingData::close_table() {
  if (table_fd_ >= 0) ::close(table_fd_);
  table_fd_ = -1;
  table_path_.clear();
}

q2::Status<TarsioError> TrackingData::open_files(const ci2::CameraFrame& frame,
                                                 const image_tracker::TrackingConfig& cfg) {
  // Whatever happens below, saving ends unless the table opens.
  state_ = SavingState::NotSaving;

  std::error_code ec;
  // Succeeds quietly when the directory already exists. The error_code form reports failure
  // instead of throwing.
  std::filesystem::create_directories(dir_, ec);
  if (ec) return q2::Err(file_error(fmt::format("cannot create directory {}", dir_.string()), ec.value()));

  const std::tm now = local_time_();
  char base[64];
  // strftime returns 0 when the name plus its terminator would not fit in the 64 bytes.
  if (std::strftime(base, sizeof base, kTrackingBaseTemplate, &now) == 0)
    return q2::Err(TarsioError(TarsioErrorKind("cannot format the tracking file name")));

  // Encoding comes before any file is created, so a failed encoding leaves nothing on disk.
  auto jpeg = convert_image::frame_to_jpeg(frame, kSnapshotQuality);
  if (!jpeg.ok())
    return q2::Err(TarsioError(TarsioErrorKind(fmt::format("cannot make the snapshot: {}", jpeg.error().display()))));

  // Both names free under one base: the pair never overwrites anything.
  std::string jpg_path, csv_path;
  int jpg_fd = -1, csv_fd = -1;
  // For base B this tries B.jpg/B.csv, then B_1, B_2 and so on up to B_10000, and stops as soon as
  // the CSV opens.
  for (int k = 0; k <= kMaxNameSuffix && csv_fd < 0; ++k) {
    std::string name = k == 0 ? std::string(base) : fmt::format("{}_{}", base, k);
    jpg_path = (dir_ / (name + ".jpg")).string();
    csv_path = (dir_ / (name + ".csv")).string();
    jpg_fd = create_new(jpg_path);
    if (jpg_fd < 0) {
      // A taken JPEG name moves on to the next suffix. Any other error ends the attempt.
      if (errno == EEXIST) continue;
      return q2::Err(file_error(fmt::format("cannot create {}", jpg_path), errno));
    }
    csv_fd = create_new(csv_path);
    if (csv_fd < 0) {
      // errno is saved before close and unlink can overwrite it.
      const int err = errno;
      ::close(jpg_fd);
      ::unlink(jpg_path.c_str());  // ours and still empty
      jpg_fd = -1;
      if (err == EEXIST) continue;
      return q2::Err(file_error(fmt::format("cannot create {}", csv_path), err));
    }
  }
  // When all 10001 names are taken, jpg_path holds the last name tried.
  if (csv_fd < 0) return q2::Err(file_error(fmt::format("no free name for {}", jpg_path), EEXIST));

  int err = q2::write_all(jpg_fd, jpeg.value().data(), jpeg.value().size());
  // A close failure is reported only when the write succeeded, so the first error is the one
  // returned.
  if (::close(jpg_fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::close(csv_fd);
    ::unlink(csv_path.c_str());  // ours and still empty
    return q2::Err(file_error(fmt::format("cannot write {}", jpg_path), err));
  }

  print_line(fmt::format("saving data to {}.", csv_path));
  const std::string header =
      tracking_table_header(build_revision(), image_tracker::serialize_tracking_config(cfg));
  if (int e = q2::write_all(csv_fd, header.data(), header.size()); e != 0) {
    ::close(csv_fd);
    return q2::Err(file_error(fmt::format("cannot write {}", csv_path), e));
  }
  // The table now owns csv_fd, and close_table releases it.
  table_fd_ = csv_fd;
  table_path_ = std::move(csv_path);
  state_ = SavingState::Saving;
  return {};
}

q2::Status<TarsioError> TrackingData::write_rows(const ci2::CameraFrame& frame,
                                                 std::span<const image_tracker::DisplayPoint> points) {
  if (points.empty()) return {};
  // rows_ keeps its capacity between calls. Clearing it makes each write carry only this frame's
  // rows.
  rows_.clear();
  append_tracking_rows(rows_, frame, points);
  // Needs the table opened by open_files. This method does not check the state.
  if (int e = q2::write_all(table_fd_, rows_.data(), rows_.size()); e != 0) {
    // The message is built before close(), because close() clears table_path_.
    auto error = file_error(fmt::format("cannot write {}", table_path_), e);
    close();
    return q2::Err(std::move(error));
  }
  return {};
}

}  // namespace tarsio
