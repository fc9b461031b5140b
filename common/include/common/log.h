#pragma once
// The one process-wide logger. Every record has a target (the component,
// e.g. "ci2_pylon", "image_tracker::ros") and a level.
//
//   Q2_INFO("tarsio", "  got camera {}", name);
//
// The message is formatted only when the record would be written. Each
// written record is one line on standard error: local time
// ("Dec 14 15:23:28.123"), the level tag and the message; the tag is
// coloured when standard error is a terminal.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace q2::log {

enum class Level { Critical = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Four-letter tag: "CRIT", "ERRO", "WARN", "INFO", "DEBG", "TRCE".
const char* tag(Level l);

// Cheap check done before formatting a record.
bool enabled(Level l, std::string_view target);
// Writes one record (applies the message filter, if any).
void write(Level l, std::string_view target, std::string_view message);

// Installs the filter from directives such as "info,image_tracker=trace/regex"
// (grammar: common/log_filter.h). Malformed parts print their warning on
// standard output. Until a filter is installed only error-level records (and
// above) are written. A replaced filter is kept (another thread may still be
// reading it), one per directives text: the same text installed again takes
// no memory.
void install(std::string_view directives);
// Sets up the process logger once: the filter comes from QUILLET2_LOG
// (unset: error level only). Returns false when it was already set up.
bool init();
// Stops writing records (the logger is released at the end of main); a
// record being written on another thread is finished first.
void release();

// Test hook: while alive, every record that passes the filter is recorded
// here as well (and not written to standard error). Sets the filter to
// allow everything unless directives are given.
struct Record {
  Level level;
  std::string target;
  std::string message;
};
class Capture {
 public:
  explicit Capture(std::string_view directives = "trace");
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;
  // Messages only, in order.
  std::vector<std::string> messages() const;
  // True when some record's message contains `needle`.
  bool contains(std::string_view needle) const;

 private:
  friend void write(Level, std::string_view, std::string_view);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace q2::log

#define Q2_LOG(level, target, ...)                                                                      \
  do {                                                                                                  \
    if (::q2::log::enabled(level, target)) ::q2::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
  } while (0)
#define Q2_CRIT(target, ...) Q2_LOG(::q2::log::Level::Critical, target, __VA_ARGS__)
#define Q2_ERROR(target, ...) Q2_LOG(::q2::log::Level::Error, target, __VA_ARGS__)
#define Q2_WARN(target, ...) Q2_LOG(::q2::log::Level::Warn, target, __VA_ARGS__)
#define Q2_INFO(target, ...) Q2_LOG(::q2::log::Level::Info, target, __VA_ARGS__)
#define Q2_DEBUG(target, ...) Q2_LOG(::q2::log::Level::Debug, target, __VA_ARGS__)
#define Q2_TRACE(target, ...) Q2_LOG(::q2::log::Level::Trace, target, __VA_ARGS__)
