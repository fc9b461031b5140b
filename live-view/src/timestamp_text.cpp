/*
 * Writes and reads RFC 3339 UTC timestamps at nanosecond resolution and formats durations as
 * seconds plus nanoseconds. Output always ends in Z and has 0, 3, 6 or 9 fraction digits. Parsing
 * takes a date and time joined by T, t or space, an optional fraction, and Z or a ±hh:mm offset.
 * Reader walks the input with one cursor and keeps only its first error message.
 */
#include "live-view/timestamp_text.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace live_view {
namespace {

using namespace std::chrono;

// Writes exactly width digits, zero-padded, e.g. 7 with width 2 gives 07; width must stay within
// the 20-char buffer.
void append_digits(std::string& out, uint64_t v, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

// Reads exactly `n` digits at `pos`.
struct Reader {
  std::string_view s;
  size_t pos = 0;
  const char* error = nullptr;

  bool fail(const char* e) {
    // Keeping the first error lets a chain of && calls report where it first failed.
    if (!error) error = e;
    return false;
  }
  bool digits(int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= s.size()) return fail("premature end of input");
      char c = s[pos];
      if (c < '0' || c > '9') return fail("input contains invalid characters");
      v = v * 10 + (c - '0');
      ++pos;
    }
    *out = v;
    return true;
  }
  bool one_of(std::string_view set, char* out = nullptr) {
    if (pos >= s.size()) return fail("premature end of input");
    if (set.find(s[pos]) == std::string_view::npos) return fail("input contains invalid characters");
    if (out) *out = s[pos];
    ++pos;
    return true;
  }
  bool at_digit() const { return pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; }
};

}  // namespace

void append_rfc3339(std::string& out, Timestamp t) {
  auto secs = floor<seconds>(t);
  // Since secs is floored, ns is the sub-second part, 0 to 999999999.
  auto ns = static_cast<uint64_t>((t - secs).count());
  auto day = floor<days>(secs);
  year_month_day ymd(day);
  hh_mm_ss<seconds> hms(secs - day);
  append_digits(out, static_cast<uint64_t>(static_cast<int>(ymd.year())), 4);
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  append_digits(out, static_cast<uint64_t>(hms.hours().count()), 2);
  out += ':';
  append_digits(out, static_cast<uint64_t>(hms.minutes().count()), 2);
  out += ':';
  append_digits(out, static_cast<uint64_t>(hms.seconds().count()), 2);
  if (ns != 0) {
    out += '.';
    // Uses the fewest of 3, 6 or 9 digits that stays exact: 123456000 ns leaves 456000 modulo 10^6
    // but 0 modulo 1000, so it prints .123456.
    if (ns % 1000000 == 0)
      append_digits(out, ns / 1000000, 3);
    else if (ns % 1000 == 0)
      append_digits(out, ns / 1000, 6);
    else
      append_digits(out, ns, 9);
  }
  out += 'Z';
}

std::string format_rfc3339(Timestamp t) {
  std::string s;
  s.reserve(30);
  append_rfc3339(s, t);
  return s;
}

q2::Result<Timestamp, std::string> parse_rfc3339(std::string_view text) {
  Reader r{text};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  bool read = r.digits(4, &y) && r.one_of("-") && r.digits(2, &mo) && r.one_of("-") && r.digits(2, &d) &&
              r.one_of("Tt ") && r.digits(2, &h) && r.one_of(":") && r.digits(2, &mi) && r.one_of(":") &&
              r.digits(2, &sec);
  if (!read) return q2::Err(std::string(r.error));

  int64_t nanos = 0;
  if (r.pos < text.size() && text[r.pos] == '.') {
    ++r.pos;
    if (!r.at_digit())
      return q2::Err(std::string(r.pos < text.size() ? "input contains invalid characters" : "premature end of input"));
    int n = 0;
    // Digits past the ninth are consumed but ignored, and fewer are scaled up: .5 reads 5, then
    // times 10^8 gives 500000000 ns.
    for (; r.at_digit(); ++r.pos, ++n)
      if (n < 9) nanos = nanos * 10 + (text[r.pos] - '0');
    for (; n < 9; ++n) nanos *= 10;
  }

  int offset_minutes = 0;
  char zone = 0;
  if (!r.one_of("Zz+-", &zone)) return q2::Err(std::string(r.error));
  if (zone == '+' || zone == '-') {
    int oh = 0, om = 0;
    if (!(r.digits(2, &oh) && r.one_of(":") && r.digits(2, &om))) return q2::Err(std::string(r.error));
    if (oh > 23 || om > 59) return q2::Err(std::string("input is out of range"));
    // Subtracted below, so 07:06:07+02:00 becomes 05:06:07 UTC.
    offset_minutes = (oh * 60 + om) * (zone == '-' ? -1 : 1);
  }
  if (r.pos != text.size()) return q2::Err(std::string("trailing input"));

  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // year_month_day::ok rejects days past the month's end such as 02-30, and second 60 is refused.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return q2::Err(std::string("input is out of range"));

  // Whole seconds since 1970, then the range of a nanosecond time point.
  int64_t s =
      sys_days(ymd).time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + sec - int64_t{offset_minutes} * 60;
  // This is 9223372035 seconds, so s * 10^9 plus at most 999999999 ns stays inside int64_t for
  // either sign.
  constexpr int64_t kMaxSecs = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  if (s > kMaxSecs || s < -kMaxSecs) return q2::Err(std::string("input is out of range"));
  return Timestamp(nanoseconds(s * 1000000000 + nanos));
}

std::string duration_text(Timestamp::duration d) {
  int64_t ns = d.count();
  int64_t secs = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Floors toward negative infinity so nanos stays in 0..999999999: -1.5 s gives secs -2, nanos
  // 500000000.
  if (rem < 0) {
    rem += 1000000000;
    --secs;
  }
  return fmt::format("Duration {{ secs: {}, nanos: {} }}", secs, rem);
}

}  // namespace live_view
