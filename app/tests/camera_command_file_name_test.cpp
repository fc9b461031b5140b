/*
 * Tests format_file_name, which expands strftime-style conversions in a recording template against
 * a given local time. It refuses unknown or unfinished conversions, an empty result, a trailing
 * slash and a NUL byte.
 */
#include <gtest/gtest.h>

#include "app/frames/recording_name.h"
#include "camera_command_test_time.h"
#include "common/debug_text.h"

namespace {

using app::test_time::at_19_45_12_on_13_december_2026;

TEST(RecordingFileName, Template) {
  const std::tm t = at_19_45_12_on_13_december_2026();
  struct Row {
    const char* tmpl;
    const char* name;
  };
  // At the fixed time, %j is the day of the year (347 for 13 December), %-m drops the leading
  // zero, and %e pads the day, which at 13 needs no padding.
  const Row rows[] = {
      {"movie%Y%m%d_%H%M%S.fmf", "movie20261213_194512.fmf"},
      {"/data/run %F %T.fmf", "/data/run 2026-12-13 19:45:12.fmf"},
      {"100%% %j %b %a", "100% 347 Dec Sun"},
      {"m%-m_%e", "m12_13"},
      {"plain.fmf", "plain.fmf"},
  };
  for (const auto& r : rows) {
    auto n = app::format_file_name(r.tmpl, t);
    ASSERT_TRUE(n.ok()) << r.tmpl << ": " << n.error().message;
    EXPECT_EQ(*n, r.name);
  }
  struct Bad {
    std::string tmpl;
    const char* message;
  };
  const Bad bad[] = {
      {"movie%Q.fmf", "template \"movie%Q.fmf\" has an unknown conversion \"%Q\""},
      {"movie%", "template \"movie%\" ends inside a conversion"},
      {"movie%-", "template \"movie%-\" ends inside a conversion"},
      {"%Ey", "template \"%Ey\" has an unknown conversion \"%E\""},
      {"", "template \"\" gives an empty file name"},
      {"dir/", "template \"dir/\" names a directory"},
      {std::string("a\0b", 3), "template \"a\\u{0}b\" holds a NUL character"},
      {std::string("%\0", 2), "template \"%\\u{0}\" has an unknown conversion \"%\\u{0}\""},
  };
  for (const auto& b : bad) {
    auto n = app::format_file_name(b.tmpl, t);
    ASSERT_FALSE(n.ok()) << b.tmpl;
    EXPECT_EQ(n.error().message, b.message);
  }
}

// A refused template is quoted like a file name: at most its first KiB.
TEST(RecordingFileName, RefusalQuotesAtMostOneKiBOfTheTemplate) {
  // Two bytes short of the bound plus "%Q" gives a template exactly at the bound, 4096 bytes. The
  // message quotes only its first 1024 bytes, followed by an ellipsis and the total length.
  const std::string tmpl = std::string(app::kMaxFileNameTemplateBytes - 2, 'x') + "%Q";
  auto n = app::format_file_name(tmpl, app::test_time::at_19_45_12_on_13_december_2026());
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "template " + q2::debug_str(std::string(1024, 'x')) +
                                   "\u2026 (first 1024 of 4096 bytes) has an unknown conversion \"%Q\"");
}

}  // namespace
