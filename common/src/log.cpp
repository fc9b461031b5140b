// The process logger: one filter (swapped atomically, never freed, so a
// reader never sees it go away), one lock that keeps lines whole. The
// filters outlive the static destructors too: a thread may still log while
// the process exits (the ROS link thread is detached). Since a replaced
// filter is never freed, one is kept per directives text: installing the
// same text again (each Capture does) reuses the filter kept for it, so
// installs and captures without end take no more memory.
#include "common/log.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/fd_write.h"
#include "common/log_filter.h"

namespace q2::log {
namespace {

std::mutex g_mutex;  // output, capture and the filter list
// One filter per directives text ever installed; never destroyed.
struct KeptFilter {
  std::string directives;
  std::unique_ptr<const Filter> filter;
};
auto& g_filters = *new std::vector<KeptFilter>;
std::atomic<const Filter*> g_filter{nullptr};
// Cheap first test in enabled(): the most verbose level the filter allows.
std::atomic<int> g_max_level{static_cast<int>(Level::Error)};
std::atomic<bool> g_released{false};
std::atomic<bool> g_initialized{false};
Capture* g_capture = nullptr;  // guarded by g_mutex
const bool g_color = ::isatty(STDERR_FILENO) == 1;

const Filter& default_filter() {
  static const Filter& f = *new Filter;  // never destroyed, as the installed ones
  return f;
}

const Filter& current() {
  const Filter* f = g_filter.load(std::memory_order_acquire);
  return f ? *f : default_filter();
}

void publish(const Filter* f) {
  g_filter.store(f, std::memory_order_release);
  g_max_level.store(f ? f->max_level() : default_filter().max_level(), std::memory_order_relaxed);
}

// "Dec 14 15:23:28.123" in local time (month names do not follow the locale).
void append_time(std::string& out) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  ::localtime_r(&ts.tv_sec, &tm);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%s %02d %02d:%02d:%02d.%03ld", months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000000);
  out.append(buf, static_cast<size_t>(n));
}

const char* color(Level l) {
  static const char* colors[] = {"\x1b[35m", "\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[36m", "\x1b[34m"};
  return colors[static_cast<int>(l)];
}

}  // namespace

struct Capture::Impl {
  std::vector<Record> records;
  const Filter* saved_filter;
};

const char* tag(Level l) {
  static const char* tags[] = {"CRIT", "ERRO", "WARN", "INFO", "DEBG", "TRCE"};
  return tags[static_cast<int>(l)];
}

bool enabled(Level l, std::string_view target) {
  if (static_cast<int>(l) > g_max_level.load(std::memory_order_relaxed)) return false;
  if (g_released.load(std::memory_order_relaxed)) return false;
  return current().allows(l, target);
}

void write(Level l, std::string_view target, std::string_view message) {
  if (!enabled(l, target) || !current().allows_message(message)) return;
  std::string line;
  line.reserve(message.size() + 32);
  append_time(line);
  line += ' ';
  if (g_color) {
    line += color(l);
    line += tag(l);
    line += "\x1b[0m";
  } else {
    line += tag(l);
  }
  line += ' ';
  line += message;
  line += '\n';
  std::lock_guard lk(g_mutex);
  if (g_capture) {
    g_capture->impl_->records.push_back({l, std::string(target), std::string(message)});
    return;
  }
  (void)write_all(STDERR_FILENO, line);  // nowhere left to report a failing log write
}

void install(std::string_view directives) {
  // Parsed each time for its warnings, which every install prints.
  std::vector<std::string> warnings;
  auto f = std::make_unique<const Filter>(Filter::parse(directives, &warnings));
  for (auto& w : warnings) std::printf("%s\n", w.c_str());
  if (!warnings.empty()) std::fflush(stdout);
  std::lock_guard lk(g_mutex);
  for (const KeptFilter& k : g_filters) {
    if (k.directives == directives) {
      publish(k.filter.get());
      return;
    }
  }
  g_filters.push_back({std::string(directives), std::move(f)});
  publish(g_filters.back().filter.get());
}

bool init() {
  if (g_initialized.exchange(true)) return false;
  const char* directives = std::getenv("QUILLET2_LOG");
  if (directives) install(directives);
  return true;
}

void release() {
  // Under the lock: a line being written is finished first.
  std::lock_guard lk(g_mutex);
  g_released = true;
}

Capture::Capture(std::string_view directives) : impl_(std::make_unique<Impl>()) {
  impl_->saved_filter = g_filter.load();
  install(directives);
  std::lock_guard lk(g_mutex);
  g_capture = this;
}

Capture::~Capture() {
  std::lock_guard lk(g_mutex);
  g_capture = nullptr;
  publish(impl_->saved_filter);
}

std::vector<Record> Capture::records() const {
  std::lock_guard lk(g_mutex);
  return impl_->records;
}

std::vector<std::string> Capture::messages() const {
  std::vector<std::string> out;
  for (auto& r : records()) out.push_back(r.message);
  return out;
}

bool Capture::contains(std::string_view needle) const {
  for (auto& r : records())
    if (r.message.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace q2::log
