/*
 * Parses a logging spec into a Filter: comma-separated directives, optionally followed by "/" and
 * a regex. A directive is a bare level (the fallback for all targets), a bare target (trace for
 * it) or target=level. Invalid pieces produce warnings and are skipped. More than one "/" rejects
 * the whole spec in favour of the default, which is error for every target. allows uses the
 * longest matching target prefix, and allows_message requires a regex, when there is one, to match
 * somewhere in the message.
 */
#include "common/log_filter.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

namespace q2::log {
namespace {

// "off" is below every level value, so an off directive allows nothing under the <= test in
// allows.
constexpr int kOff = -1;

// Only `a` is lowercased, so `b` must already be lowercase, as every literal passed here is.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "off", "error" .. "trace" in any case.
std::optional<int> parse_level(std::string_view s) {
  static constexpr std::string_view names[] = {"error", "warn", "info", "debug", "trace"};
  if (iequals(s, "off")) return kOff;
  for (size_t i = 0; i < std::size(names); ++i)
    if (iequals(s, names[i])) return static_cast<int>(Level::Error) + static_cast<int>(i);
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // " info " becomes "info", and all-whitespace input becomes empty.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty input gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace

// The default allows error and above for every target through a single empty-target directive.
Filter::Filter() : directives_{{"", static_cast<int>(Level::Error)}}, max_level_(static_cast<int>(Level::Error)) {}

Filter Filter::parse(std::string_view spec, std::vector<std::string>* warnings) {
  auto warn = [&](std::string text) {
    if (warnings) warnings->push_back(std::move(text));
  };
  Filter f;
  f.directives_.clear();

  auto parts = split(spec, '/');
  if (parts.size() > 2) {
    warn("warning: invalid logging spec '" + std::string(spec) + "', ignoring it (too many '/'s)");
    // A fresh default, so none of the spec takes effect, not even its regex.
    return Filter();
  }
  for (std::string_view d : split(parts[0], ',')) {
    // Skips the empty pieces left by doubled or trailing commas.
    if (d.empty()) continue;
    auto eq = split(d, '=');
    if (eq.size() == 1) {
      // A bare level is the fallback for every target; anything else names a target.
      if (auto l = parse_level(d))
        f.directives_.push_back({"", *l});
      else
        f.directives_.push_back({std::string(d), static_cast<int>(Level::Trace)});
    } else if (eq.size() == 2) {
      // Only the level is trimmed, so the target keeps any spaces, and "a=" gives trace for a.
      std::string_view level = trim(eq[1]);
      if (level.empty()) {
        f.directives_.push_back({std::string(eq[0]), static_cast<int>(Level::Trace)});
      } else if (auto l = parse_level(level)) {
        f.directives_.push_back({std::string(eq[0]), *l});
      } else {
        warn("warning: invalid logging spec '" + std::string(level) + "', ignoring it");
      }
    } else {
      // Two or more '=' signs, as in "a=b=c", make the directive invalid.
      warn("warning: invalid logging spec '" + std::string(d) + "', ignoring it");
    }
  }
  // When every directive was empty or invalid, error for all targets is the fallback.
  if (f.directives_.empty()) f.directives_.push_back({"", static_cast<int>(Level::Error)});
  // Longest target last; among equal lengths the later directive wins.
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() < b.target.size(); });
  // Starting from off means a spec of only "off" leaves max_level_ at off, so log.cpp's quick
  // max-level test rejects every level.
  f.max_level_ = kOff;
  for (auto& d : f.directives_) f.max_level_ = std::max(f.max_level_, d.level);

  if (parts.size() == 2) {
    RE2::Options opts;
    opts.set_log_errors(false);
    // A regex that fails to compile leaves regex_ empty, and then every message passes.
    auto re = std::make_shared<const RE2>(re2::StringPiece(parts[1].data(), parts[1].size()), opts);
    if (re->ok())
      f.regex_ = std::move(re);
    else
      warn("warning: invalid regex filter - " + re->error());
  }
  return f;
}

bool Filter::allows(Level level, std::string_view target) const {
  // The list is sorted by target length, so scanning from the back finds the longest matching
  // prefix first. With "info,net=debug", target "net::tcp" gets debug and "disk" gets info.
  // Matching is by bytes, so "network" also matches "net".
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    if (target.substr(0, it->target.size()) == it->target) return static_cast<int>(level) <= it->level;
  }
  // Reached only when no directive has an empty target and none matches.
  return false;
}

bool Filter::allows_message(std::string_view message) const {
  if (!regex_) return true;
  // PartialMatch succeeds if the pattern matches anywhere in the message.
  return RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), *regex_);
}

}  // namespace q2::log
