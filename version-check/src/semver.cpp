/*
 * Parses semantic version text into three numbers plus lists of pre-release and build identifiers,
 * renders it back, and orders two versions by precedence. parse splits at the first '+' and then
 * at the first '-' of what remains. So a '-' inside build metadata stays there, and "1.0.0-rc-1"
 * has the pre-release "rc-1".
 */
#include "version-check/semver.h"

#include <algorithm>
#include <tuple>

namespace version_check {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Leading zeros are refused except for "0" itself. The overflow test keeps v*10+d within
// UINT64_MAX. For "18446744073709551616" the last step has v = 1844674407370955161 and d = 6;
// (UINT64_MAX-6)/10 = 1844674407370955160 is smaller, so the number is refused, while d = 5 would
// pass.
q2::Result<uint64_t, SemVerError> parse_number(std::string_view s, const char* what) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit))
    return q2::Err(SemVerError{std::string("invalid ") + what + " version number"});
  if (s.size() > 1 && s[0] == '0')
    return q2::Err(SemVerError{std::string(what) + " version number has a leading zero"});
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return q2::Err(SemVerError{std::string(what) + " version number is too large"});
    v = v * 10 + d;
  }
  return v;
}

// Splits on '.', so an empty identifier is refused: "rc..1", a trailing dot, or nothing after the
// '-' or '+'. Only pre-release identifiers get a number, so "01" is refused there but kept as text
// in build metadata.
q2::Result<std::vector<SemVerIdentifier>, SemVerError> parse_identifiers(std::string_view s, bool pre) {
  std::vector<SemVerIdentifier> out;
  const char* what = pre ? "pre-release" : "build metadata";
  for (;;) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char))
      return q2::Err(SemVerError{std::string("invalid ") + what + " identifier"});
    bool numeric = std::all_of(id.begin(), id.end(), is_digit);
    SemVerIdentifier ident{std::string(id), std::nullopt};
    if (pre && numeric) {
      auto n = parse_number(id, what);
      if (!n.ok()) return q2::Err(std::move(n).error());
      ident.number = *n;
    }
    out.push_back(std::move(ident));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::string join(const std::vector<SemVerIdentifier>& ids) {
  std::string s;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += '.';
    s += ids[i].text;
  }
  return s;
}

}  // namespace

q2::Result<SemVer, SemVerError> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t minus = core.find('-'); minus != std::string_view::npos) {
    pre = core.substr(minus + 1);
    core = core.substr(0, minus);
    has_pre = true;
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return q2::Err(SemVerError{"expected major.minor.patch"});
    auto n = parse_number(core.substr(0, dot), names[i]);
    if (!n.ok()) return q2::Err(std::move(n).error());
    *fields[i] = *n;
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids.ok()) return q2::Err(std::move(ids).error());
    v.pre = std::move(ids).value();
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids.ok()) return q2::Err(std::move(ids).error());
    v.build = std::move(ids).value();
  }
  return v;
}

std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + join(pre);
  if (!build.empty()) s += "+" + join(build);
  return s;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // With equal cores, if a has no pre-release and b has one, b.pre.size() is larger and a ranks
  // above; both empty gives equal.
  if (a.pre.empty() || b.pre.empty()) return b.pre.size() <=> a.pre.size();  // release above pre-release
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    if (x.number && y.number) {
      if (auto c = *x.number <=> *y.number; c != 0) return c;
    } else if (x.number || y.number) {
      return x.number ? std::strong_ordering::less : std::strong_ordering::greater;  // numeric first
    } else if (auto c = x.text.compare(y.text) <=> 0; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1. Build metadata is never consulted, so versions differing only in build compare
  // equal.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace version_check
