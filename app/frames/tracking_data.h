#pragma once
// Tracking-data files: on request, the tracker's points go into a CSV table
// next to a JPEG snapshot of the frame at which saving began. Both files sit
// in one directory and share a base name from the local time
// ("kinetra20171215_093005"); neither ever replaces an existing file (the
// base name gets "_1", "_2", ... instead). Used by the frame thread only.
//
//   TrackingData td(dir, local_time_now);
//   td.start();
//   Q2_TRY_VOID(td.frame_step(frame, points, [&] { return tracker.config(); }));
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <fmt/format.h>
#include "app/error/tarsio_error.h"
#include "camera/camera_frame.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "tracker/config.h"
#include "tracker/display_point.h"

namespace app {

enum class SavingState { NotSaving, Pending, Saving };

inline constexpr const char* kTrackingBaseTemplate = "kinetra%Y%m%d_%H%M%S";
inline constexpr uint8_t kSnapshotQuality = 99;

// The table's header lines (each ending in a line feed): the revision line,
// the configuration's YAML as "# " comment lines, the column header.
std::string tracking_table_header(std::string_view revision, std::string_view config_yaml);

// Appends one row per point: "42.500,77,12.3,3.0\n".
void append_tracking_rows(fmt::memory_buffer& out, const camera::CameraFrame& frame,
                          std::span<const tracker::DisplayPoint> points);

class TrackingData {
 public:
  using LocalTime = std::function<std::tm()>;

  TrackingData(std::filesystem::path dir, LocalTime local_time);
  ~TrackingData();
  TrackingData(const TrackingData&) = delete;
  TrackingData& operator=(const TrackingData&) = delete;

  // Saving asked for: the files open at the next tracked frame.
  void start();
  // Saving ends; prints "stopping data saving." unless nothing was asked.
  void stop();

  // For every tracked frame. Pending: makes the directory, the snapshot and
  // the table with its header (this frame's points are not written).
  // Saving: one row per point, in one write. On failure the table is cut
  // back to its last whole row and closed, the state becomes NotSaving and
  // the error says which file.
  template <class ConfigFn>
  q2::Status<TarsioError> frame_step(const camera::CameraFrame& frame, std::span<const tracker::DisplayPoint> points,
                                     ConfigFn&& config) {
    switch (state_) {
      case SavingState::NotSaving:
        return {};
      case SavingState::Pending:
        return open_files(frame, config());
      case SavingState::Saving:
        return write_rows(frame, points);
    }
    return {};
  }

  // Closes the open table (the state becomes NotSaving).
  void close();

  SavingState state() const { return state_; }
  // The open table's path (empty when none).
  const std::string& table_path() const { return table_path_; }

 private:
  q2::Status<TarsioError> open_files(const camera::CameraFrame& frame, const tracker::TrackingConfig& cfg);
  q2::Status<TarsioError> write_rows(const camera::CameraFrame& frame, std::span<const tracker::DisplayPoint> points);
  void close_table();

  std::filesystem::path dir_;
  LocalTime local_time_;
  SavingState state_ = SavingState::NotSaving;
  q2::UniqueFd table_fd_;
  std::string table_path_;
  off_t table_bytes_ = 0;    // the table's length: whole lines only
  fmt::memory_buffer rows_;  // reused for every frame
};

}  // namespace app
