#pragma once
// The logger's filter: comma-separated directives ("info", "ci2_pylon",
// "image_tracker=trace", "off"), optionally followed by one "/" and a regular
// expression every written message must match. A record is judged by the
// directive with the longest target that is a prefix of the record's target;
// with no directive at all only error-level records pass.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace re2 {
class RE2;
}

namespace q2::log {

class Filter {
 public:
  // Error level and above for every target, no message filter.
  Filter();
  // Malformed parts are skipped; each adds its warning line (without line
  // end) to `warnings`, the exact text the logger prints on standard output.
  static Filter parse(std::string_view spec, std::vector<std::string>* warnings);

  bool allows(Level level, std::string_view target) const;
  bool allows_message(std::string_view message) const;
  // The most verbose level some directive allows; -1 when none allows any.
  int max_level() const { return max_level_; }

 private:
  struct Directive {
    std::string target;  // empty: every target
    int level;           // -1 (off) .. 5 (trace)
  };
  std::vector<Directive> directives_;  // shortest target first
  std::shared_ptr<const re2::RE2> regex_;
  int max_level_ = 0;
};

}  // namespace q2::log
