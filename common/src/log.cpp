// Provisional logger: fixed level filter, plain lines. The filter grammar,
// time stamps and colour come with the program entry.
#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace q2::log {
namespace {

std::mutex g_mutex;
std::atomic<int> g_max_level{static_cast<int>(Level::Error)};
std::atomic<bool> g_released{false};
Capture* g_capture = nullptr;  // guarded by g_mutex

}  // namespace

struct Capture::Impl {
  std::vector<Record> records;
  int saved_level;
};

const char* tag(Level l) {
  static const char* tags[] = {"CRIT", "ERRO", "WARN", "INFO", "DEBG", "TRCE"};
  return tags[static_cast<int>(l)];
}

bool enabled(Level l, std::string_view) {
  return !g_released.load(std::memory_order_relaxed) &&
         static_cast<int>(l) <= g_max_level.load(std::memory_order_relaxed);
}

void write(Level l, std::string_view target, std::string_view message) {
  std::lock_guard lk(g_mutex);
  if (g_capture) {
    g_capture->impl_->records.push_back({l, std::string(target), std::string(message)});
    return;
  }
  std::fprintf(stderr, "%s %.*s\n", tag(l), static_cast<int>(message.size()), message.data());
}

void install(std::string_view spec) {
  if (spec == "trace") g_max_level = static_cast<int>(Level::Trace);
  else if (spec == "debug") g_max_level = static_cast<int>(Level::Debug);
  else if (spec == "info") g_max_level = static_cast<int>(Level::Info);
  else if (spec == "warn") g_max_level = static_cast<int>(Level::Warn);
}

void release() { g_released = true; }

Capture::Capture(std::string_view spec) : impl_(std::make_unique<Impl>()) {
  impl_->saved_level = g_max_level;
  install(spec);
  std::lock_guard lk(g_mutex);
  g_capture = this;
}

Capture::~Capture() {
  std::lock_guard lk(g_mutex);
  g_capture = nullptr;
  g_max_level = impl_->saved_level;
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
