#pragma once
// Semantic versions (semver.org 2.0.0): parsing, text form and precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace version_check {

// One dot-separated identifier of the pre-release or build part.
struct SemVerIdentifier {
  std::string text;
  std::optional<uint64_t> number;  // numeric pre-release identifiers only
  bool operator==(const SemVerIdentifier&) const = default;
};

struct SemVerError {
  std::string message;
  std::string display() const { return message; }
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<SemVerIdentifier> pre;
  std::vector<SemVerIdentifier> build;

  static q2::Result<SemVer, SemVerError> parse(std::string_view text);
  // "0.1.11", "1.0.0-rc.1+build.5".
  std::string text() const;
  bool operator==(const SemVer&) const = default;
};

// Precedence: numbers numerically, a pre-release below its release,
// identifiers one by one (numeric below alphanumeric), build ignored.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace version_check
