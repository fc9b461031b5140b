/*
 * Checks SemVer::parse against lists of valid and invalid version texts: each valid text must
 * parse and print back unchanged, and each invalid text must fail.
 */
#include <gtest/gtest.h>

#include "version-check/semver.h"

namespace {

// The version texts a server may announce: the strict SemVer 2.0.0 grammar.
TEST(VersionCheckSemVer, GrammarIsStrict) {
  // The valid list includes identifiers made only of hyphens, a build identifier with leading
  // zeros (001) and the largest 64-bit major, 18446744073709551615.
  const char* valid[] = {
      "0.0.4",
      "1.2.3",
      "10.20.30",
      "1.1.2-prerelease+meta",
      "1.1.2+meta",
      "1.1.2+meta-valid",
      "1.0.0-alpha",
      "1.0.0-beta",
      "1.0.0-alpha.beta",
      "1.0.0-alpha.beta.1",
      "1.0.0-alpha.1",
      "1.0.0-alpha0.valid",
      "1.0.0-alpha.0valid",
      "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
      "1.0.0-rc.1+build.1",
      "2.0.0-rc.1+build.123",
      "1.2.3-beta",
      "10.2.3-DEV-SNAPSHOT",
      "1.2.3-SNAPSHOT-123",
      "2.0.0+build.1848",
      "2.0.1-alpha.1227",
      "1.0.0-alpha+beta",
      "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
      "1.2.3----R-S.12.9.1--.12+meta",
      "1.2.3----RC-SNAPSHOT.12.9.1--.12",
      "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
      "1.0.0-0A.is.legal",
      "18446744073709551615.0.0",
      "1.0.0+001",
  };
  for (const char* v : valid) {
    auto p = version_check::SemVer::parse(v);
    ASSERT_TRUE(p.ok()) << v;
    // Comparing text() with the input checks that nothing is normalised; for example, "1.0.0+001"
    // keeps its zeros.
    EXPECT_EQ(p->text(), v);
  }
  // Invalid cases include leading zeros in numbers or in numeric pre-release identifiers, empty
  // identifiers, a second +, a leading v, and a trailing blank or newline.
  const char* invalid[] = {
      "1",
      "1.2",
      "1.2.3-0123",
      "1.2.3-0123.0123",
      "1.1.2+.123",
      "+invalid",
      "-invalid",
      "-invalid+invalid",
      "-invalid.01",
      "alpha",
      "alpha.beta",
      "alpha.beta.1",
      "alpha.1",
      "alpha+beta",
      "alpha_beta",
      "alpha.",
      "alpha..",
      "beta",
      "1.0.0-alpha_beta",
      "-alpha.",
      "1.0.0-alpha..",
      "1.0.0-alpha..1",
      "1.0.0-alpha...1",
      "1.0.0-alpha....1",
      "1.0.0-alpha.....1",
      "1.0.0-alpha......1",
      "1.0.0-alpha.......1",
      "01.1.1",
      "1.01.1",
      "1.1.01",
      "1.2.3.DEV",
      "1.2-SNAPSHOT",
      "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
      "1.2-RC-SNAPSHOT",
      "-1.0.3-gamma+b7718",
      "+justmeta",
      "9.8.7+meta+meta",
      "9.8.7-whatever+meta+meta",
      "1.2.3 ",
      "v1.2.3",
      "1.2.3\n",
      "",
  };
  for (const char* v : invalid) EXPECT_FALSE(version_check::SemVer::parse(v).ok()) << v;
}

}  // namespace
