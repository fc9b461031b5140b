/*
 * Writes tracking data: on a start, a JPEG snapshot and a CSV table are made under one free base
 * name, the table beginning with a header that carries the build revision and the tracker
 * configuration as comment lines. Rows are then appended per frame with points. The state goes
 * NotSaving, Pending after start, Saving once open_files succeeds; any failure to open or write
 * returns the state to NotSaving with the table closed.
 */
#include "app/frames/tracking_data.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "app/entry/app_info.h"
#include "camera/camera_frame.h"
#include "common/fd_write.h"
#include "common/new_file.h"
#include "convert-image/convert_image.h"
#include "tracker/config_yaml.h"

namespace app {
namespace {

TarsioError file_error(std::string what, int err) {
  // The message names the operation; the errno value becomes its cause.
  return TarsioError::with_cause(TarsioErrorKind(std::move(what)), TarsioError(q2::write_error(err)).boxed());
}

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed at once so each status line appears even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace

std::string tracking_table_header(std::string_view revision, std::string_view yaml) {
  std::string h;
  h.reserve(yaml.size() + 256);
  h.append("# CSV file saved by tarsio (").append(revision).append(").\n");
  h.append("# -- start of yaml config --\n");
  // Example: "a: 1\r\nb: 2" gives "# a: 1\n# b: 2\n"; a trailing newline leaves yaml empty, so no
  // empty "# " line follows.
  while (!yaml.empty()) {
    size_t end = yaml.find('\n');
    std::string_view line = yaml.substr(0, end);
    // A CR-LF line end loses its CR, so no stray carriage return lands inside the CSV comment.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    h.append("# ").append(line).append("\n");
    if (end == std::string_view::npos) break;
    yaml.remove_prefix(end + 1);
  }
  h.append("# -- end of yaml config --\n");
  h.append("timestamp,frame,x_px,y_px\n");
  return h;
}

void append_tracking_rows(fmt::memory_buffer& out, const camera::CameraFrame& frame,
                          std::span<const tracker::DisplayPoint> points) {
  // A frame without points adds nothing to the buffer.
  if (points.empty()) return;
  const double t = camera::timestamp_to_f64(frame.host_timestamp);
  for (const auto& p : points)
    fmt::format_to(std::back_inserter(out), "{:.3f},{},{:.1f},{:.1f}\n", t, frame.host_frame_number, p.x, p.y);
}

TrackingData::TrackingData(std::filesystem::path dir, LocalTime local_time)
    : dir_(std::move(dir)), local_time_(std::move(local_time)) {}

TrackingData::~TrackingData() { close_table(); }

void TrackingData::start() {
  // A start while saving ends the current table; a new pair of files is made when open_files runs.
  close_table();
  state_ = SavingState::Pending;
}

void TrackingData::stop() {
  // Printed only when saving was on (pending or open), so repeated stops stay quiet.
  if (state_ != SavingState::NotSaving) print_line("stopping data saving.");
  close();
}

void TrackingData::close() {
  close_table();
  state_ = SavingState::NotSaving;
}

void TrackingData::close_table() {
  table_fd_.reset();
  table_path_.clear();
  // table_bytes_ is the length of the whole rows written so far, the point a failed write cuts
  // back to.
  table_bytes_ = 0;
}

q2::Status<TarsioError> TrackingData::open_files(const camera::CameraFrame& frame, const tracker::TrackingConfig& cfg) {
  // Whatever happens below, saving ends unless the table opens.
  state_ = SavingState::NotSaving;

  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return q2::Err(file_error(fmt::format("cannot create directory {}", dir_.string()), ec.value()));

  const std::tm now = local_time_();
  char base[64];
  // strftime gives 0 when the name does not fit in 64 bytes, and that is refused.
  if (std::strftime(base, sizeof base, kTrackingBaseTemplate, &now) == 0)
    return q2::Err(TarsioError(TarsioErrorKind("cannot format the tracking file name")));

  // The snapshot is encoded before any file exists, so a failed encode leaves nothing behind on
  // disk.
  auto jpeg = convert_image::frame_to_jpeg(frame, kSnapshotQuality);
  if (!jpeg.ok())
    return q2::Err(TarsioError(TarsioErrorKind(fmt::format("cannot make the snapshot: {}", jpeg.error().display()))));

  // Both names free under one base: the pair never overwrites anything.
  static constexpr std::string_view kExtensions[] = {".jpg", ".csv"};
  auto made = q2::create_new_files((dir_ / base).native(), kExtensions);
  if (!made.ok())
    return q2::Err(file_error(fmt::format("cannot create {}", made.error().path), made.error().error.code));
  q2::NewFile& jpg = (*made)[0];
  q2::NewFile& csv = (*made)[1];

  int err = q2::write_all(jpg.fd.get(), jpeg.value().data(), jpeg.value().size());
  // A failed close counts only when the write itself succeeded, so the first error is reported.
  if (int e = jpg.fd.close(); err == 0) err = e;
  if (err != 0) {
    // The CSV is closed and removed so a failed snapshot leaves no empty table beside it.
    csv.fd.reset();
    ::unlink(csv.path.c_str());  // ours and still empty
    return q2::Err(file_error(fmt::format("cannot write {}", jpg.path), err));
  }

  print_line(fmt::format("saving data to {}.", csv.path));
  const std::string header = tracking_table_header(build_revision(), tracker::serialize_tracking_config(cfg));
  if (int e = q2::write_all(csv.fd.get(), header.data(), header.size()); e != 0)
    return q2::Err(file_error(fmt::format("cannot write {}", csv.path), e));
  table_fd_ = std::move(csv.fd);
  table_path_ = std::move(csv.path);
  // Counting starts at the header, the first length the table can be cut back to.
  table_bytes_ = static_cast<off_t>(header.size());
  state_ = SavingState::Saving;
  return {};
}

q2::Status<TarsioError> TrackingData::write_rows(const camera::CameraFrame& frame,
                                                 std::span<const tracker::DisplayPoint> points) {
  if (points.empty()) return {};
  rows_.clear();
  append_tracking_rows(rows_, frame, points);
  // rows_ is cleared and refilled per frame, so its storage is kept from frame to frame.
  if (int e = q2::write_all(table_fd_.get(), rows_.data(), rows_.size()); e != 0) {
    // A full disk or a size limit may have taken part of the rows: the
    // table keeps whole rows only.
    (void)q2::cut_back(table_fd_.get(), table_bytes_);
    auto error = file_error(fmt::format("cannot write {}", table_path_), e);
    // The path is read into the error before close clears table_path_; afterwards saving is off
    // until the next start.
    close();
    return q2::Err(std::move(error));
  }
  // Only a complete write moves the cut-back point.
  table_bytes_ += static_cast<off_t>(rows_.size());
  return {};
}

}  // namespace app
