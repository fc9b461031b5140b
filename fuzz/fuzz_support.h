#pragma once
// What every fuzz target shares: the input as text, checks that stop the
// run, and a logger that formats every record as the program would but
// keeps it instead of writing it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/log.h"

namespace q2_fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A promise of the code under test does not hold: stop with a report.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// True when the text holds a control character that would break a log line
// or a terminal (line ends, ESC, DEL); tabs are allowed.
inline bool has_raw_control(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

// For one input: every record of every level is formatted and kept. Each
// must be one line, peer text escaped.
class LogLines {
 public:
  ~LogLines() {
    for (const auto& m : capture_.messages()) {
      if (has_raw_control(m)) {
        std::fprintf(stderr, "log record with a raw control character: %s\n", m.c_str());
        std::abort();
      }
    }
  }

 private:
  q2::log::Capture capture_{"trace"};
};

}  // namespace q2_fuzz
