/*
 * Tests SemVer parsing, the text round trip and precedence: valid versions must print back exactly
 * as given, invalid ones must fail, and each neighbouring pair in an ascending list must compare
 * in order both ways.
 */
#include <gtest/gtest.h>

#include "version-check/semver.h"

namespace {

using version_check::SemVer;

TEST(SemVer, ParseAndText) {
  struct Row {
    const char* text;
    bool ok;
  };
  // The invalid rows cover a missing or extra number, leading zeros in a number or a numeric
  // pre-release part, empty identifiers, a bad build character, a leading blank, and a major of
  // 2^64, one past the uint64 range.
  const Row rows[] = {
      {"0.1.11", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"0.1.11+0123456789abcdef0123456789abcdef01234567", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0+", false},
      {"1.0.0+a_b", false},
      {" 1.0.0", false},
      {"1.0.x", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& r : rows) {
    auto v = SemVer::parse(r.text);
    EXPECT_EQ(v.ok(), r.ok) << r.text;
    if (v.ok()) {
      // text() must rebuild the input exactly, so parsing keeps identifier order and the zeros in
      // build metadata.
      EXPECT_EQ(v->text(), r.text);
    }
  }
  // Build metadata stays text even when it is all digits.
  auto v = SemVer::parse("1.0.0+0001");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->build[0].text, "0001");
  EXPECT_EQ(v->build[0].number, std::nullopt);
}

TEST(SemVer, Precedence) {
  // Each is lower than the next (semver.org's example list and more).
  const char* ordered[] = {
      "0.1.10",     "0.1.11-rc.1",  "0.1.11",        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "2.0.0",
      "2.1.0",      "2.1.1",        "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = SemVer::parse(ordered[i]).value();
    auto b = SemVer::parse(ordered[i + 1]).value();
    // Checking both orders catches a comparison that returns the same sign either way.
    EXPECT_TRUE(version_check::compare_precedence(a, b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(version_check::compare_precedence(b, a) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
  auto x = SemVer::parse("0.1.11+aaaa").value();
  auto y = SemVer::parse("0.1.11").value();
  // Build metadata plays no part in precedence, so these two compare equal.
  EXPECT_TRUE(version_check::compare_precedence(x, y) == 0);
}

}  // namespace
