/*
 * Registers a tracker-config command-line option and turns its value into a TrackingConfig. The
 * named file is read whole, checked to be valid UTF-8 and deserialized from YAML, and parse
 * failures are wrapped as a config error. Without the option the default configuration is used.
 */
#include "tracker/config_arg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"
#include "tracker/config_yaml.h"

namespace tracker {
namespace {

constexpr const char* kOptionId = "tracker_config";

q2::Result<std::string, q2::IoError> read_whole_file(const std::string& path) {
  int fd;
  // Retried while open is interrupted by a signal; any other failure returns the I/O error.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return q2::Err(q2::IoError::last());
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is captured before close, which can change errno.
      auto err = q2::IoError::last();
      ::close(fd);
      return q2::Err(std::move(err));
    }
    // A zero-byte read marks end of file, so an empty file yields an empty string.
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::vector<q2::cli::Arg> add_tracker_config_arg() {
  q2::cli::Arg arg;
  arg.id = kOptionId;
  arg.long_name = "tracker-config";
  arg.takes_value = true;
  arg.help = "Filename of .yaml file with tracker configuration.";
  return {std::move(arg)};
}

TrackerResult<TrackingConfig> load_tracking_config_file(const std::string& path) {
  Q2_TRY(std::string text, read_whole_file(path));
  if (q2::utf8_invalid_at(text)) return q2::Err(q2::IoError::custom("stream did not contain valid UTF-8"));
  auto cfg = deserialize_tracking_config(text);
  if (!cfg.ok()) return q2::Err(ImageTrackerErrorKind::parse_config_error(cfg.error().diagnostic()));
  return std::move(cfg).value();
}

TrackerResult<TrackingConfig> tracking_config_from_matches(const q2::cli::Matches& matches) {
  auto path = matches.value_of(kOptionId);
  if (!path) return TrackingConfig::default_config();
  return load_tracking_config_file(*path);
}

}  // namespace tracker
